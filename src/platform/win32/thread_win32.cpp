// Threads on Windows are the system's own (CreateThread), waited for with
// WaitForSingleObject, as the engine was designed around; the C runtime's
// pthread layer stays out of thread start and exit.
#include <windows.h>

#include "platform/thread.h"
#include "platform/win32/win_handle.h"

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
  KernelHandle handle;
};

bool Thread::Start(std::function<int()> routine) {
  StartBlock* start = new StartBlock{std::move(routine)};
  HANDLE handle = CreateThread(nullptr, 0, &ThreadEntry, start, 0, nullptr);
  if (!handle) {
    delete start;
    return false;
  }
  m_state = std::make_shared<State>();
  m_state->handle.Reset(handle);
  return true;
}

bool Thread::IsRunning() const { return m_state && WaitForSingleObject(m_state->handle.Get(), 0) == WAIT_TIMEOUT; }

bool Thread::Wait(unsigned milliseconds) const {
  if (!m_state) return true;
  return WaitForSingleObject(m_state->handle.Get(), milliseconds == kInfinite ? INFINITE : milliseconds) ==
         WAIT_OBJECT_0;
}

int Thread::ExitCode() const {
  DWORD code = 0;
  if (!m_state || WaitForSingleObject(m_state->handle.Get(), 0) != WAIT_OBJECT_0 ||
      !GetExitCodeThread(m_state->handle.Get(), &code))
    return -1;
  return static_cast<int>(code);
}

}  // namespace platform
