// Folders, clocks, errors and the environment on POSIX.
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/environment.h"
#include "platform/errors.h"

namespace platform {

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  // A working folder that getcwd cannot report, such as one whose path does not fit in PATH_MAX,
  // gives "".
  if (!::getcwd(buffer, sizeof buffer)) return std::string();
  return buffer;
}

bool SetCurrentDirectoryTo(const std::string& path) { return ::chdir(path.c_str()) == 0; }

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; the result always ends in a slash, so callers can append a
  // name directly.
  std::string result = dir && *dir ? dir : "/tmp";
  if (result.back() != '/') result += '/';
  return result;
}

char NativeSeparator() { return '/'; }

LocalTime GetLocalTimeNow() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  ::localtime_r(&ts.tv_sec, &tm);
  // struct tm counts years from 1900 and months from 0; the last field is the milliseconds cut
  // from the nanoseconds.
  return LocalTime{tm.tm_year + 1900,
                   tm.tm_mon + 1,
                   tm.tm_mday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec,
                   static_cast<int>(ts.tv_nsec / 1000000)};
}

uint64_t TickCount64() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock does not move when the wall clock is changed, so differences of these
  // milliseconds are true durations.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

int64_t PerformanceCounter() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds, matching PerformanceFrequency: a difference of two readings divided by 1000000000
  // is seconds.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

void SleepMs(unsigned milliseconds) {
  // For example 1500 ms becomes 1 s and 500000000 ns.
  struct timespec ts {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  // nanosleep writes the time still left into ts, so after a signal the sleep resumes for the rest
  // only, not the whole span again.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// errno is per thread, so this reads the calling thread's last error.
int LastErrorCode() { return errno; }

void SetLastErrorCode(int code) { errno = code; }

std::string SystemErrorMessage(int code) {
  char buffer[1024];
  // The GNU form may return a static string instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text ? text : "";
}

SystemFault ClassifySystemError(int code) {
  switch (code) {
    case ECONNREFUSED:
      return SystemFault::ConnectionRefused;
    case ETIMEDOUT:
      return SystemFault::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
      return SystemFault::Unreachable;
    case ENOSPC:
    case EDQUOT:
      return SystemFault::DiskFull;
    case ETXTBSY:
    case EBUSY:
      return SystemFault::InUse;
    case EACCES:
    case EPERM:
    case EROFS:
      return SystemFault::Denied;
    default:
      return SystemFault::Other;
  }
}

SystemFault ClassifyReplaceError(int code) { return ClassifySystemError(code); }

// Each fault maps back to one code, so the round trip loses detail: EHOSTUNREACH comes back as
// ENETUNREACH, EPERM as EACCES, EBUSY as ETXTBSY, and Other as EINVAL.
int SystemErrorOf(SystemFault fault) {
  switch (fault) {
    case SystemFault::ConnectionRefused:
      return ECONNREFUSED;
    case SystemFault::TimedOut:
      return ETIMEDOUT;
    case SystemFault::Unreachable:
      return ENETUNREACH;
    case SystemFault::DiskFull:
      return ENOSPC;
    case SystemFault::InUse:
      return ETXTBSY;
    case SystemFault::Denied:
      return EACCES;
    case SystemFault::Other:
      break;
  }
  return EINVAL;
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
  // An empty value removes the variable, so a variable cannot be set to "" through this.
  if (value.empty())
    ::unsetenv(name.c_str());
  else
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform
