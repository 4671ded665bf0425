// File times and attribute bits on Windows.
#include <windows.h>

#include "platform/file_attributes.h"
#include "platform/win32/win_handle.h"

namespace platform {

namespace {

FILETIME ToFileTime(uint64_t value) {
  FILETIME ft;
  // FILETIME holds the 64-bit count as two 32-bit halves: the low half here, the high half shifted
  // down by 32.
  ft.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

uint64_t FromFileTime(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

// FILETIME counts 100-nanosecond steps from its own epoch; 11644473600 is the seconds from that
// epoch to the Unix one, so 0 seconds gives 116444736000000000.
uint64_t UnixTimeToFileTime(int64_t seconds) { return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000u; }

// The fields are read as local wall time, then shifted to UTC. Out-of-range fields or a failed
// conversion give 0.
uint64_t LocalCivilTimeToFileTime(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc)) return 0;
  return FromFileTime(utc);
}

bool SetFileTimes(const std::string& path, const FileTimes& times) {
  // Write-attributes access is all SetFileTime needs, backup semantics lets a folder be opened
  // too, and full sharing keeps other open handles from blocking this.
  const FileHandle h(CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  FILETIME creation = ToFileTime(times.creation);
  FILETIME access = ToFileTime(times.access);
  FILETIME modify = ToFileTime(times.modify);
  // A zero time is passed as null, which leaves that time of the file unchanged.
  return SetFileTime(h.Get(), times.creation ? &creation : nullptr, times.access ? &access : nullptr,
                     times.modify ? &modify : nullptr) != 0;
}

bool GetFileTimes(const std::string& path, FileTimes* times) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // The times come from the attribute query, without opening the file.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  times->creation = FromFileTime(data.ftCreationTime);
  times->access = FromFileTime(data.ftLastAccessTime);
  times->modify = FromFileTime(data.ftLastWriteTime);
  return true;
}

bool SetFileAttributeBits(const std::string& path, uint32_t attributes) {
  // Only the read-only, hidden, system and archive bits are kept.
  DWORD bits =
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  // When none of them remain, for example when only the directory bit was given,
  // FILE_ATTRIBUTE_NORMAL is set, which clears them all.
  return SetFileAttributesA(path.c_str(), bits ? bits : FILE_ATTRIBUTE_NORMAL) != 0;
}

}  // namespace platform
