// The user's folders on Windows: the shell's current value (not the default),
// wide, converted to the active code page.
#include <windows.h>
#include <shlobj.h>

#include "platform/codepage.h"
#include "platform/known_folders.h"

namespace platform {

namespace {

int Csidl(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::AppData:
      return CSIDL_APPDATA;
    case SpecialFolder::Documents:
      return CSIDL_PERSONAL;
    case SpecialFolder::Desktop:
      return CSIDL_DESKTOPDIRECTORY;
    case SpecialFolder::Programs:
      return CSIDL_PROGRAMS;
  }
  return CSIDL_APPDATA;
}

}  // namespace

std::string SpecialFolderPath(SpecialFolder folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, Csidl(folder), nullptr, SHGFP_TYPE_CURRENT, path))) return std::string();
  const std::wstring wide(path);
  return Utf16ToActive(std::u16string(wide.begin(), wide.end()));
}

}  // namespace platform
