// The dispatch loop, reaping and stop protocol, on a pool of simple workers.
#include "run/win_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>

#include "run/download_context.h"
#include "platform/clock.h"

namespace VodoZorezire {
namespace {

struct SleepTask {
  std::string name;
  unsigned ms;
  bool ignoreStop = false;
  // When set, the task counts itself in and then holds until this many tasks
  // have counted in (or a stop).
  std::atomic<int>* startedTasks = nullptr;
  int holdUntilStarted = 0;
};

class SleepWorker : public IWinThread {
 public:
  int Run() override {
    status = FILE_DOWNLOAD_STATUS_SUCCESS;
    if (task.startedTasks) {
      ++*task.startedTasks;
      while (*task.startedTasks < task.holdUntilStarted && !StopFlag()) platform::SleepMs(1);
    }
    const uint64_t end = platform::TickCount64() + task.ms;
    while (platform::TickCount64() < end) {
      if (StopFlag() && !task.ignoreStop) {
        status = FILE_DOWNLOAD_STATUS_FAILED;
        break;
      }
      platform::SleepMs(2);
    }
    return 1;
  }
  SleepTask task;
  int status = FILE_DOWNLOAD_STATUS_IDLE;
};

class SleepPool : public CWorkerPool<SleepWorker> {
 public:
  bool Run(std::vector<SleepTask> tasks) {
    pending.assign(tasks.begin(), tasks.end());
    m_context->SetFileCount(static_cast<uint32_t>(tasks.size()));
    return RunLoop(pending.size());
  }
  ~SleepPool() override { ReleaseWorkers(); }

  std::deque<SleepTask> pending;
  std::vector<std::string> done, keptAfterStop;
  std::vector<std::pair<std::string, uint32_t>> hookCalls;
  int created = 0;
  using CWinThreadPool::m_maxThreadCount;
  using CWinThreadPool::m_stopWaitMs;
  using CWinThreadPool::m_tickPeriod;
  using CWinThreadPool::m_workers;
  // Applied at the first dispatch, so the loop's start keeps its usual pace.
  std::chrono::milliseconds tickAfterFirstDispatch{0};

 protected:
  size_t PendingCount() const override { return pending.size(); }
  std::unique_ptr<SleepWorker> MakeWorker(int) override {
    ++created;
    return std::make_unique<SleepWorker>();
  }
  void AssignFront(SleepWorker* worker) override {
    worker->task = pending.front();
    worker->status = FILE_DOWNLOAD_STATUS_PROCESSING;
    pending.pop_front();
    if (tickAfterFirstDispatch.count() > 0) m_tickPeriod = tickAfterFirstDispatch;
  }
  void Reap(SleepWorker* worker) override { done.push_back(worker->task.name); }
  void KeepOutcomeAfterStop(SleepWorker* worker) override {
    if (worker->status == FILE_DOWNLOAD_STATUS_SUCCESS) keptAfterStop.push_back(worker->task.name);
  }
  std::string TaskName(const SleepWorker* worker) const override { return worker->task.name; }
};

void RecordHook(const std::string& name, uint32_t finished, CDownloadContext* context);
SleepPool* g_pool = nullptr;
void RecordHook(const std::string& name, uint32_t finished, CDownloadContext*) {
  g_pool->hookCalls.emplace_back(name, finished);
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool.SetContext(&context);
    g_pool = &pool;
  }
  CDownloadContext context;
  SleepPool pool;
};

TEST_F(PoolTest, WorkersAreCappedAtFiveAndNeverExceedTheTasks) {
  EXPECT_TRUE(pool.Run({{"a", 10}, {"b", 10}, {"c", 10}}));
  EXPECT_EQ(pool.created, 3);
  EXPECT_EQ(context.WorkerCount(), 3);
  EXPECT_EQ(pool.done.size(), 3u);

  SleepPool big;
  big.SetContext(&context);
  std::vector<SleepTask> tasks;
  for (int i = 0; i < 12; ++i) tasks.push_back({"t" + std::to_string(i), 5});
  EXPECT_TRUE(big.Run(tasks));
  EXPECT_EQ(big.created, 5);
  EXPECT_EQ(big.done.size(), 12u);
}

TEST_F(PoolTest, AStopAlreadyRaisedReturnsWithoutWorkers) {
  context.RequestStop();
  EXPECT_TRUE(pool.Run({{"a", 10}}));
  EXPECT_EQ(pool.created, 0);
  EXPECT_EQ(context.WorkerCount(), 1);  // the slots were sized first
}

// After the first dispatch the loop's timer is an hour long in these tests:
// a start that waited for a tick instead of coming from the first cycle or
// from a worker's end leaves the run hanging (the test program's time limit
// catches it), so no test here bounds a time.
TEST_F(PoolTest, IdleWorkersAllStartInOneCycleAndAreRefilledAtOnce) {
  pool.tickAfterFirstDispatch = std::chrono::hours(1);
  // The first five tasks hold until all five run, so no worker comes back
  // before the five idle workers have left together.
  std::atomic<int> started{0};
  std::vector<SleepTask> tasks;
  for (int i = 0; i < 5; ++i) tasks.push_back({"first" + std::to_string(i), 0, false, &started, 5});
  // Then each refill can only come from a worker's end.
  for (int i = 0; i < 300; ++i) tasks.push_back({"next" + std::to_string(i), 0});
  ASSERT_TRUE(pool.Run(tasks));
  EXPECT_EQ(pool.done.size(), tasks.size());
  EXPECT_TRUE(pool.pending.empty());
}

TEST_F(PoolTest, EveryEndIsReapedWhenItHappensNotAtTheNextTick) {
  // One worker, so each end is the only thing that can wake the loop: a
  // wake-up that looked for the end in the thread's handle, found it a moment
  // early and went back to sleep would leave the run waiting for the hour.
  pool.m_maxThreadCount = 1;
  pool.tickAfterFirstDispatch = std::chrono::hours(1);
  std::vector<SleepTask> tasks;
  for (int i = 0; i < 2000; ++i) tasks.push_back({"t" + std::to_string(i), 0});
  ASSERT_TRUE(pool.Run(tasks));
  EXPECT_EQ(pool.done.size(), tasks.size());
  EXPECT_TRUE(pool.pending.empty());
}

TEST_F(PoolTest, ProgressHookNamesTheFirstRunningTaskAndTheFinishedCount) {
  // Replace the context's hook to watch what the loop passes.
  struct Access : SleepPool {
    static void Install(SleepPool& p) { static_cast<Access&>(p).m_progressHook = &RecordHook; }
  };
  Access::Install(pool);
  ASSERT_TRUE(pool.Run(
      {{"slow", 400}, {"fast1", 20}, {"fast2", 20}, {"fast3", 20}, {"fast4", 20}, {"fast5", 20}, {"fast6", 20}}));
  ASSERT_FALSE(pool.hookCalls.empty());
  EXPECT_EQ(pool.hookCalls.front().first, "slow");
  uint32_t last = 0;
  for (const auto& call : pool.hookCalls) {
    EXPECT_GE(call.second, last);  // never goes back
    last = call.second;
  }
  EXPECT_EQ(pool.hookCalls.back().first, "slow");
  EXPECT_EQ(pool.hookCalls.back().second, 6u);  // all but the slow one
}

TEST_F(PoolTest, StopWaitsForEveryRunningWorkerEvenOneThatIgnoresIt) {
  pool.m_stopWaitMs = 100;  // the pauses between waits stay at 500 ms
  platform::Thread stopper;
  ASSERT_TRUE(stopper.Start([this] {
    platform::SleepMs(200);
    context.RequestStop();
    return 0;
  }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(pool.Run({{"stubborn", 1500, true},
                        {"polite1", 60000},
                        {"polite2", 60000},
                        {"polite3", 60000},
                        {"polite4", 60000},
                        {"queued", 10}}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));  // the stubborn worker was waited for
  // Only the worker that finished its task keeps its outcome; the queued
  // task stays where it was.
  EXPECT_EQ(pool.keptAfterStop, std::vector<std::string>{"stubborn"});
  EXPECT_EQ(pool.pending.size(), 1u);
  EXPECT_TRUE(pool.done.empty());
  for (const auto& w : pool.m_workers) EXPECT_FALSE(w->StopFlag());
  stopper.Wait();
}

}  // namespace
}  // namespace VodoZorezire
