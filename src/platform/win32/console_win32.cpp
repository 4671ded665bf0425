// The console on Windows.
#include <windows.h>

#include <cstdlib>

#include "platform/console.h"

namespace platform {

namespace {

void (*g_interruptHandler)() = nullptr;

HANDLE StreamHandle(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// Runs on a thread the system creates for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (g_interruptHandler) g_interruptHandler();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  DWORD mode;
  return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(StreamHandle(StandardStream::Output), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The code page belongs to the console, not to the process: the shell that
// started us keeps it after we end, so the old one is put back at exit.
static UINT g_savedOutputCodePage = 0;

static void RestoreOutputCodePage() {
  if (g_savedOutputCodePage != 0) SetConsoleOutputCP(g_savedOutputCodePage);
}

void UseUtf8Console() {
  const UINT current = GetConsoleOutputCP();
  if (current == 0 || current == CP_UTF8) return;  // no console, or nothing to change
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  if (g_savedOutputCodePage == 0) {
    g_savedOutputCodePage = current;
    std::atexit(&RestoreOutputCodePage);
  }
}

void SetInterruptHandler(void (*handler)()) {
  g_interruptHandler = handler;
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

}  // namespace platform
