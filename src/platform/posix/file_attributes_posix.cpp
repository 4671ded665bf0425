// File times and attribute bits on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/posix/native_path.h"

namespace platform {

namespace {

// The Unix epoch in file-time seconds; file time counts 100 ns units, so Unix second 0 is
// 11644473600 * 10^7.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;

struct timespec ToTimespec(uint64_t fileTime) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / 10000000) - kUnixEpochInFileTimeSeconds);
  // The remaining 100 ns units become nanoseconds: file time 116444736000000005 is Unix second 0
  // plus 500 ns.
  ts.tv_nsec = static_cast<long>(fileTime % 10000000) * 100;
  return ts;
}

uint64_t FromTimespec(const struct timespec& ts) {
  // Nanoseconds below a whole 100 ns unit are dropped.
  return static_cast<uint64_t>(static_cast<int64_t>(ts.tv_sec) + kUnixEpochInFileTimeSeconds) * 10000000u +
         static_cast<uint64_t>(ts.tv_nsec / 100);
}

}  // namespace

uint64_t UnixTimeToFileTime(int64_t seconds) {
  return static_cast<uint64_t>(seconds + kUnixEpochInFileTimeSeconds) * 10000000u;
}

uint64_t LocalCivilTimeToFileTime(int year, int month, int day, int hour, int minute, int second) {
  // Zero is the no-value answer; the year is not checked, and mktime carries a day beyond the
  // month's end into the next month.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return 0;
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies to that local time.
  tm.tm_isdst = -1;
  time_t t = ::mktime(&tm);
  if (t == static_cast<time_t>(-1)) return 0;
  return UnixTimeToFileTime(static_cast<int64_t>(t));
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  struct timespec ts[2];
  // A zero time leaves that time unchanged through UTIME_OMIT; links are followed, and no creation
  // time is set.
  ts[0] = times.access ? ToTimespec(times.access) : timespec{0, UTIME_OMIT};
  ts[1] = times.modify ? ToTimespec(times.modify) : timespec{0, UTIME_OMIT};
  return ::utimensat(AT_FDCWD, NativePath(path).c_str(), ts, 0) == 0;
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  // stat gives no creation time, so it is reported as zero.
  times->creation = 0;
  times->access = FromTimespec(st.st_atim);
  times->modify = FromTimespec(st.st_mtim);
  return true;
}

bool SetFileAttributeBits(const std::string& path, uint32_t attributes) {
  // Only the read-only bit has a POSIX counterpart here; the other bits are ignored.
  return SetReadOnly(path, (attributes & kAttributeReadOnly) != 0);
}

}  // namespace platform
