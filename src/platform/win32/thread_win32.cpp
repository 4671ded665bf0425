// Threads on Windows are the system's own (CreateThread), waited for with
// WaitForSingleObject, as the engine was designed around; the C runtime's
// pthread layer stays out of thread start and exit.
#include <windows.h>

#include "platform/thread.h"

namespace platform {

namespace {

struct StartBlock {
  std::function<int()> routine;
};

DWORD WINAPI ThreadEntry(void* parameter) {
  StartBlock* start = static_cast<StartBlock*>(parameter);
  const int result = start->routine();
  delete start;
  return static_cast<DWORD>(result);
}

}  // namespace

struct Thread::State {
  HANDLE handle = nullptr;
  ~State() {
    if (handle) CloseHandle(handle);
  }
};

bool Thread::Start(std::function<int()> routine) {
  StartBlock* start = new StartBlock{std::move(routine)};
  HANDLE handle = CreateThread(nullptr, 0, &ThreadEntry, start, 0, nullptr);
  if (!handle) {
    delete start;
    return false;
  }
  state_ = std::make_shared<State>();
  state_->handle = handle;
  return true;
}

bool Thread::IsRunning() const { return state_ && WaitForSingleObject(state_->handle, 0) == WAIT_TIMEOUT; }

bool Thread::Wait(unsigned milliseconds) const {
  if (!state_) return true;
  return WaitForSingleObject(state_->handle, milliseconds == kInfinite ? INFINITE : milliseconds) == WAIT_OBJECT_0;
}

int Thread::ExitCode() const {
  DWORD code = 0;
  if (!state_ || WaitForSingleObject(state_->handle, 0) != WAIT_OBJECT_0 || !GetExitCodeThread(state_->handle, &code))
    return -1;
  return static_cast<int>(code);
}

}  // namespace platform
