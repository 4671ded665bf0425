// Folders, clocks, errors and the environment on Windows.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/environment.h"
#include "platform/errors.h"

namespace platform {

// GetCurrentDirectoryA returns the characters written, or, when the buffer is too small, the size
// it would need; any answer above MAX_PATH therefore means the directory did not fit, and the
// result is empty.
std::string CurrentDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string dir(buffer, n);
  // The root keeps its separator ("C:\"); everything else has none.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  return dir;
}

bool SetCurrentDirectoryTo(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

// Unlike CurrentDirectory, this keeps the trailing separator that GetTempPathA returns; an answer
// above MAX_PATH means the path did not fit, and the result is empty.
std::string TemporaryDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n > MAX_PATH) return std::string();
  return std::string(buffer, n);
}

char NativeSeparator() { return '\\'; }

LocalTime GetLocalTimeNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// Milliseconds since the system started, in 64 bits, so it does not wrap the way a 32-bit tick
// count does.
uint64_t TickCount64() { return GetTickCount64(); }

int64_t PerformanceCounter() {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return v.QuadPart;
}

// Counts per second of PerformanceCounter: the difference between two counter readings divided by
// this gives seconds.
int64_t PerformanceFrequency() {
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return v.QuadPart;
}

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

int LastErrorCode() { return static_cast<int>(GetLastError()); }

void SetLastErrorCode(int code) { SetLastError(static_cast<DWORD>(code)); }

// FormatMessageA returns the characters it wrote, or 0 on failure, so a code the system has no
// text for gives an empty string.
std::string SystemErrorMessage(int code) {
  char buffer[1024] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0x0400, buffer, sizeof buffer, nullptr);
  return std::string(buffer, n);
}

// The socket codes are WinSock's (what a transfer reports), the disk codes
// those of file writes.
SystemFault ClassifySystemError(int code) {
  // One switch serves both sets of codes because the WinSock and file codes listed here have
  // different values.
  switch (code) {
    case WSAECONNREFUSED:
      return SystemFault::ConnectionRefused;
    case WSAETIMEDOUT:
      return SystemFault::TimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
      return SystemFault::Unreachable;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SystemFault::DiskFull;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return SystemFault::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return SystemFault::Denied;
    default:
      return SystemFault::Other;
  }
}

// Only ERROR_ACCESS_DENIED is read differently here: a plain classification gives Denied, but a
// failed replace gives InUse; every other code classifies as above.
SystemFault ClassifyReplaceError(int code) {
  const SystemFault fault = ClassifySystemError(code);
  return code == ERROR_ACCESS_DENIED ? SystemFault::InUse : fault;
}

// One code for each fault, chosen so that ClassifySystemError gives the same fault back, e.g.
// Unreachable gives WSAENETUNREACH, which classifies again as Unreachable.
int SystemErrorOf(SystemFault fault) {
  switch (fault) {
    case SystemFault::ConnectionRefused:
      return WSAECONNREFUSED;
    case SystemFault::TimedOut:
      return WSAETIMEDOUT;
    case SystemFault::Unreachable:
      return WSAENETUNREACH;
    case SystemFault::DiskFull:
      return ERROR_DISK_FULL;
    case SystemFault::InUse:
      return ERROR_SHARING_VIOLATION;
    case SystemFault::Denied:
      return ERROR_ACCESS_DENIED;
    case SystemFault::Other:
      break;
  }
  // ERROR_INVALID_PARAMETER is not in the classifier's switch, so Other also comes back as Other.
  return ERROR_INVALID_PARAMETER;
}

// The value goes into the C runtime's environment, where getenv reads it; the result of _putenv_s
// is not checked.
void SetEnvironmentValue(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

}  // namespace platform
