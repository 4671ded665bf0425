// File times and attribute bits. Times are Windows file times (100-ns units
// since 1601-01-01, UTC) on every platform, as archive records carry them;
// attribute bits are the Windows ones, of which POSIX keeps only read-only
// (as the write permission).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// A zero time means "unknown": setters leave that time as it is.
struct FileTimes {
  uint64_t creation = 0;
  uint64_t access = 0;
  uint64_t modify = 0;
};

uint64_t UnixTimeToFileTime(int64_t seconds);
// A civil date and time in the local time zone as a UTC file time: Windows
// converts with the zone's current offset (LocalFileTimeToFileTime), POSIX
// with the offset in force on that date (mktime). 0 for an impossible date.
uint64_t LocalCivilTimeToFileTime(int year, int month, int day, int hour, int minute, int second);

// POSIX keeps no settable creation time; it is ignored there.
bool SetFileTimes(const std::string& path, const FileTimes& times);
// The creation time is 0 where the system does not report it.
bool GetFileTimes(const std::string& path, FileTimes* times);

// Applies the read-only, hidden, system and archive bits (Windows) or the
// read-only bit (POSIX) to a file.
bool SetFileAttributeBits(const std::string& path, uint32_t attributes);

}  // namespace platform
