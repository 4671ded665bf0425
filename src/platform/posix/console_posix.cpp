// The console on POSIX.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/console.h"

namespace platform {

namespace {

// Read from signal context, hence volatile; while it is null, SIGINT and SIGTERM are still caught
// once installed but do nothing.
void (*volatile g_interruptHandler)() = nullptr;

void OnSignal(int) {
  if (g_interruptHandler) g_interruptHandler();
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  // Any stream other than Output is checked as standard error.
  return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int TerminalColumns() {
  struct winsize size;
  // The answer is zero when standard output is no terminal or its size is unknown.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void UseUtf8Console() {}

void SetInterruptHandler(void (*handler)()) {
  // The handler is stored before the signal actions are installed, so a signal that arrives at
  // once finds it.
  g_interruptHandler = handler;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // System calls that a signal interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
