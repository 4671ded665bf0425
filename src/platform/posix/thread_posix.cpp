#include "platform/thread.h"

#include <condition_variable>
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

bool Thread::Start(std::function<int()> routine) {
  auto state = std::make_shared<State>();
  try {
    std::thread([state, routine = std::move(routine)]() {
      int code = routine();
      std::lock_guard<std::mutex> hold(state->lock);
      state->exitCode = code;
      state->done = true;
      state->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  state_ = std::move(state);
  return true;
}

bool Thread::IsRunning() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> hold(state_->lock);
  return !state_->done;
}

bool Thread::Wait(unsigned milliseconds) const {
  if (!state_) return true;
  std::unique_lock<std::mutex> hold(state_->lock);
  if (milliseconds == kInfinite) {
    state_->ended.wait(hold, [this] { return state_->done; });
    return true;
  }
  return state_->ended.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return state_->done; });
}

int Thread::ExitCode() const {
  if (!state_) return -1;
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->done ? state_->exitCode : -1;
}

}  // namespace platform
