// Threads on POSIX: a parked thread takes the next routine for up to 2 s
// before it ends.
#include "platform/thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

struct Thread::State {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  int exitCode = -1;
};

namespace {

// Threads that finished a routine wait a while for the next one instead of
// ending: a run over tens of thousands of small files starts two routines per
// file (a worker's task and its transfer), and creating and tearing down a
// thread for each cost more system time than the transfers. A routine still
// runs on a thread of its own, started at once; the handle's semantics stay.
class ThreadParking {
 public:
  // Runs the job on a parked thread, or on a new one when none is waiting.
  void Run(std::function<void()> job) {
    bool parked = false;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_idle > m_jobs.size()) {
        m_jobs.push_back(std::move(job));
        parked = true;
      }
    }
    // Woken after the lock is let go: a thread woken while it is held only
    // wakes to wait for the lock, two more switches per routine.
    if (parked) {
      m_wake.notify_one();
      return;
    }
    std::thread([this, first = std::move(job)]() mutable { Serve(std::move(first)); }).detach();
  }

 private:
  static constexpr auto kLinger = std::chrono::seconds(2);

  void Serve(std::function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock<std::mutex> hold(m_lock);
      ++m_idle;
      m_wake.wait_for(hold, kLinger, [this] { return !m_jobs.empty(); });
      --m_idle;
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  size_t m_idle = 0;
};

ThreadParking& Parking() {
  static ThreadParking* parking = new ThreadParking();  // parked threads outlive every static at exit
  return *parking;
}

}  // namespace

bool Thread::Start(std::function<int()> routine) {
  auto state = std::make_shared<State>();
  try {
    Parking().Run([state, routine = std::move(routine)]() {
      int code = routine();
      {
        std::lock_guard<std::mutex> hold(state->lock);
        state->exitCode = code;
        state->done = true;
      }
      state->ended.notify_all();  // the routine holds the state: it outlives the handle
    });
  } catch (const std::system_error&) {
    return false;
  }
  m_state = std::move(state);
  return true;
}

bool Thread::IsRunning() const {
  if (!m_state) return false;
  std::lock_guard<std::mutex> hold(m_state->lock);
  return !m_state->done;
}

bool Thread::Wait(unsigned milliseconds) const {
  if (!m_state) return true;
  std::unique_lock<std::mutex> hold(m_state->lock);
  if (milliseconds == kInfinite) {
    m_state->ended.wait(hold, [this] { return m_state->done; });
    return true;
  }
  return m_state->ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_state->done; });
}

int Thread::ExitCode() const {
  if (!m_state) return -1;
  std::lock_guard<std::mutex> hold(m_state->lock);
  return m_state->done ? m_state->exitCode : -1;
}

}  // namespace platform
