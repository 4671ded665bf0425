// The worker and pool bases both pools share: dispatch, reaping, the stop
// protocol.
#include "run/win_thread_pool.h"

#include <algorithm>
#include <chrono>

#include "run/download_context.h"
#include "net/fetch.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

using Clock = std::chrono::steady_clock;

bool ThreadAlive(IWinThread* worker) { return worker->m_threadHandle.Valid() && !worker->m_threadHandle.Wait(0); }

}  // namespace

int OnTransferProgress(void* transfer, double expectedBytes, double receivedBytes, double, double) {
  const FetchRequest* request = static_cast<const FetchRequest*>(transfer);
  if (!request || !request->context) return 0;
  request->context->UpdateWorkerSlot(request->tag, expectedBytes, receivedBytes);
  return 0;
}

bool RemoveTargetFiles(int workerIndex, const std::string& path) {
  if (path.empty() || !platform::DeleteFileAt(path)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to delete file %s. Error Code: %d!\n", workerIndex,
             path.c_str(), platform::LastErrorCode());
    return false;
  }
  const std::string partial = path + ".tmp";
  if (platform::PathExists(partial) && !platform::DeleteFileAt(partial)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to delete tmp file %s. Error Code: %d!\n", workerIndex,
             partial.c_str(), platform::LastErrorCode());
    return false;
  }
  return true;
}

bool CWinThreadPool::ReleaseWorkers() {
  m_idle.clear();
  m_running.clear();
  m_workers.clear();
  return true;
}

void CWinThreadPool::SetContext(CDownloadContext* context) {
  m_context = context;
  m_progressHook = &CDownloadContext::OnItemProgress;
}

bool CWinThreadPool::RunLoop(size_t taskCount) {
  const int n = static_cast<int>(taskCount < static_cast<size_t>(m_maxThreadCount) ? taskCount : m_maxThreadCount);
  WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::Download thread count: %d\n", n);
  m_context->AllocateWorkerSlots(n);
  if (m_context->IsStopRequested()) return true;
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<IWinThread> worker = CreateWorker(i);
    if (!worker) {
      WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to create download thread %d!\n", i);
      continue;
    }
    m_idle.push_back(worker.get());
    m_workers.push_back(std::move(worker));
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::Create download thread %d successfully!\n", i);
  }

  // A periodic timer (50 ms) whose first expiry is two periods away; each
  // wait also ends when a worker's task returns, and never lasts more than
  // four periods.
  Clock::time_point nextTick = Clock::now() + 2 * m_tickPeriod;
  std::vector<IWinThread*> ended;
  for (;;) {
    if (PendingCount() == 0 && m_running.empty()) return true;
    {
      std::unique_lock<std::mutex> hold(m_wakeup->lock);
      const Clock::time_point limit = std::min(nextTick, Clock::now() + 4 * m_tickPeriod);
      m_wakeup->signal.wait_until(hold, limit, [&] { return !m_wakeup->ended.empty(); });
      ended.clear();
      ended.swap(m_wakeup->ended);
    }
    const Clock::time_point now = Clock::now();
    if (now >= nextTick) {
      // Auto-reset: one expiry counts however late the wait returned.
      nextTick += m_tickPeriod * ((now - nextTick) / m_tickPeriod + 1);
    }
    if (m_context->IsStopRequested()) break;
    // Reap first so that a worker that just ended is refilled in this cycle.
    ReapFinished(ended);
    while (!m_idle.empty() && PendingCount() > 0) {
      IWinThread* worker = m_idle.front();
      m_idle.pop_front();
      Dispatch(worker);
    }
    if (!m_running.empty() && m_progressHook) {
      for (IWinThread* worker : m_running) {
        if (!ThreadAlive(worker)) continue;
        const uint32_t finished =
            m_context->FileCount() - static_cast<uint32_t>(m_running.size()) - static_cast<uint32_t>(PendingCount());
        m_progressHook(TaskName(worker), finished, m_context);
        break;
      }
    }
  }
  RunStopProtocol();
  return true;
}

void CWinThreadPool::Dispatch(IWinThread* worker) {
  AssignFront(worker);
  if (!ThreadAlive(worker)) {
    std::shared_ptr<Wakeup> wakeup = m_wakeup;
    platform::Thread thread;
    if (thread.Start([worker, wakeup] {
          const int result = worker->Run();
          {
            std::lock_guard<std::mutex> hold(wakeup->lock);
            wakeup->ended.push_back(worker);
          }
          // Outside the lock: the loop, woken, takes the lock at once.
          wakeup->signal.notify_all();
          return result;
        })) {
      worker->m_threadHandle = thread;
    } else {
      worker->m_threadHandle.Reset();  // reaped with its status still "processing"
    }
  }
  m_running.push_back(worker);
}

// A worker is judged once its task has returned: when the loop took its name
// from the wake-up (its thread is then only leaving, so the wait for the
// handle is short), or when its thread never started. A thread whose handle
// ended but whose name is not yet taken is left for the next wake-up, which
// is already due, so no name is left behind to stand for a later task.
void CWinThreadPool::ReapFinished(const std::vector<IWinThread*>& ended) {
  for (auto it = m_running.begin(); it != m_running.end();) {
    IWinThread* worker = *it;
    const bool returned = std::find(ended.begin(), ended.end(), worker) != ended.end();
    if (!returned && worker->m_threadHandle.Valid()) {
      ++it;
      continue;
    }
    worker->m_threadHandle.Wait();
    Reap(worker);
    m_idle.push_back(worker);
    it = m_running.erase(it);
  }
}

void CWinThreadPool::RunStopProtocol() {
  for (IWinThread* worker : m_running) {
    while (ThreadAlive(worker)) {
      worker->SetStopFlag(true);
      if (worker->m_threadHandle.Wait(m_stopWaitMs)) break;
      platform::SleepMs(500);
    }
    worker->SetStopFlag(false);
    worker->m_threadHandle.Reset();
    KeepOutcomeAfterStop(worker);
  }
  // Every thread has ended: names left from this run would stand for nothing.
  std::lock_guard<std::mutex> hold(m_wakeup->lock);
  m_wakeup->ended.clear();
}

}  // namespace VodoZorezire
