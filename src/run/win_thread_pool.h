// The framework both worker pools share: a worker base, a pool base with the
// dispatch loop, reaping and the stop protocol, and the progress hook that
// workers hand to the transfer layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace VodoZorezire {

class CDownloadContext;

enum FileDownloadStatus : int {
  FILE_DOWNLOAD_STATUS_PROCESSING = 0,
  FILE_DOWNLOAD_STATUS_SUCCESS = 1,
  FILE_DOWNLOAD_STATUS_FAILED = 2,
  FILE_DOWNLOAD_STATUS_MD5_MISMATCH = 3,
  FILE_DOWNLOAD_STATUS_DELETE_FAILED = 4,
  FILE_DOWNLOAD_STATUS_IDLE = 5,
};

class IWinThread {
 public:
  virtual ~IWinThread() = default;
  // The worker's whole task, on its own thread. Returns 1.
  virtual int Run() = 0;

  void SetStopFlag(bool stop) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stopFlag.store(stop, std::memory_order_relaxed);
  }
  bool StopFlag() const { return m_stopFlag.load(std::memory_order_relaxed); }

  std::atomic<bool> m_stopFlag{false};
  platform::Thread m_threadHandle;  // the current task's thread, empty when none
  std::mutex m_lock;
};

// The transfer layer's progress hook for workers: applies the per-worker
// slot rule to the slot named by the transfer's tag. Answers 0 (go on).
int OnTransferProgress(void* transfer, double expectedBytes, double receivedBytes, double, double);

// A failed task's clean-up, for both kinds of worker: deletes the target and
// then its partial file. A target that cannot be deleted (or is missing)
// ends it with the error logged, and the partial file is kept for a resume.
bool RemoveTargetFiles(int workerIndex, const std::string& path);

class CWinThreadPool {
 public:
  using ProgressHook = void (*)(const std::string& name, uint32_t finished, CDownloadContext* context);

  CWinThreadPool() = default;
  virtual ~CWinThreadPool() = default;
  CWinThreadPool(const CWinThreadPool&) = delete;
  CWinThreadPool& operator=(const CWinThreadPool&) = delete;

  virtual bool ReleaseWorkers();
  void SetMaxThreadCount() { m_maxThreadCount = 5; }
  void SetContext(CDownloadContext* context);

 protected:
  // What a pool adds to the loop: its queue, its workers and its outcomes.
  virtual size_t PendingCount() const = 0;
  // A new worker, owned by the pool from then on; empty when none could be
  // made.
  virtual std::unique_ptr<IWinThread> CreateWorker(int index) = 0;
  // Hands the front task to the worker and drops it from the queue.
  virtual void AssignFront(IWinThread* worker) = 0;
  // Judges a worker whose thread has ended (or never started).
  virtual void Reap(IWinThread* worker) = 0;
  // Records a worker's outcome after a stop; nothing is requeued.
  virtual void KeepOutcomeAfterStop(IWinThread* worker) = 0;
  virtual std::string TaskName(IWinThread* worker) const = 0;

  // The loop both pools run once their queue is built: sizes the progress
  // slots, creates taskCount-limited workers and dispatches until the queue
  // is empty and every worker is back, or until the context's stop flag.
  bool RunLoop(size_t taskCount);

  std::vector<std::unique_ptr<IWinThread>> m_workers;
  int m_maxThreadCount = 5;
  CDownloadContext* m_context = nullptr;
  ProgressHook m_progressHook = nullptr;
  std::list<IWinThread*> m_idle;
  std::list<IWinThread*> m_running;
  // How long the stop protocol waits for a worker before it pauses 500 ms
  // and asks again.
  unsigned m_stopWaitMs = 10000;
  // The loop's timer: the progress hook's pace and how long the loop may
  // sleep before it looks at the stop flag (first expiry after two periods,
  // no wait longer than four). A worker's end wakes the loop on its own.
  std::chrono::milliseconds m_tickPeriod{50};

 private:
  void Dispatch(IWinThread* worker);
  void ReapFinished(const std::vector<IWinThread*>& ended);
  void RunStopProtocol();

  // Worker threads name themselves here when their task returns, so the loop
  // refills a worker at once instead of at the next tick. The name comes a
  // moment before the thread's handle reports the end (under Wine the gap is
  // long enough to see), so the loop goes by the names, not by the handles.
  struct Wakeup {
    std::mutex lock;
    std::condition_variable signal;
    std::vector<IWinThread*> ended;  // each entry is taken exactly once, by the reap of that task
  };
  std::shared_ptr<Wakeup> m_wakeup = std::make_shared<Wakeup>();
};

// A pool of one kind of worker: the hooks receive the worker as the type the
// pool made, so no pool converts from IWinThread on its own.
template <typename Worker>
class CWorkerPool : public CWinThreadPool {
 protected:
  virtual std::unique_ptr<Worker> MakeWorker(int index) = 0;
  virtual void AssignFront(Worker* worker) = 0;
  virtual void Reap(Worker* worker) = 0;
  virtual void KeepOutcomeAfterStop(Worker* worker) = 0;
  virtual std::string TaskName(const Worker* worker) const = 0;

 private:
  std::unique_ptr<IWinThread> CreateWorker(int index) final { return MakeWorker(index); }
  void AssignFront(IWinThread* worker) final { AssignFront(Own(worker)); }
  void Reap(IWinThread* worker) final { Reap(Own(worker)); }
  void KeepOutcomeAfterStop(IWinThread* worker) final { KeepOutcomeAfterStop(Own(worker)); }
  std::string TaskName(IWinThread* worker) const final { return TaskName(Own(worker)); }

  // The loop hands back only workers that CreateWorker made, so each is a
  // Worker: the one place that says so.
  static Worker* Own(IWinThread* worker) { return static_cast<Worker*>(worker); }
};

}  // namespace VodoZorezire
