// Program files on Windows.
#include <windows.h>

#include "platform/codepage.h"
#include "platform/executable.h"

namespace platform {

bool MakeExecutable(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace platform

namespace platform {

std::string RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) {
      path.resize(n);
      return Utf16ToActive(std::u16string(path.begin(), path.end()));
    }
    path.resize(path.size() * 2);  // cut short: a longer path than MAX_PATH
  }
}

}  // namespace platform
