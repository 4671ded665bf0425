// Paths resolved through a handle: the system's final name of what a path
// opens, reparse points followed.
#include <windows.h>

#include "platform/real_path.h"
#include "platform/win32/win_handle.h"

namespace platform {

namespace {

// Opens what the path leads to without reading it (a folder too).
FileHandle OpenForLooking(const std::string& path) {
  // Access 0 asks for no read or write rights. The share flags let other programs keep using the
  // file. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a folder. Without
  // FILE_FLAG_OPEN_REPARSE_POINT, links and junctions are followed to their target.
  return FileHandle(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Converts to the active code page, not UTF-8. A failed conversion gives an empty string.
std::string Narrow(const std::wstring& wide) {
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &out[0], length, nullptr, nullptr);
  return out;
}

}  // namespace

PathInfo LookThrough(const std::string& path) {
  PathInfo info;
  if (path.empty()) return info;
  const FileHandle h = OpenForLooking(path);
  if (!h) return info;
  BY_HANDLE_FILE_INFORMATION data;
  // Anything that is not a disk object, such as a pipe or a console, counts as Other. So does a
  // disk object whose information cannot be read.
  if (GetFileType(h.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.Get(), &data)) {
    info.kind = PathKind::Other;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = PathKind::Folder;
  } else {
    info.kind = PathKind::File;
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
    info.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return info;
}

std::string RealPath(const std::string& path) {
  if (path.empty()) return std::string();
  const FileHandle h = OpenForLooking(path);
  if (!h) return std::string();
  const DWORD length = GetFinalPathNameByHandleW(h.Get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (length == 0) return std::string();
  std::wstring wide(length, L'\0');
  const DWORD written = GetFinalPathNameByHandleW(h.Get(), &wide[0], length, FILE_NAME_NORMALIZED);
  // With no buffer the call counts the terminator; with a buffer it leaves it out, so C:\a gives 8
  // and then 7. A second result that is not below the first means the name grew between the calls.
  if (written == 0 || written >= length) return std::string();
  wide.resize(written);
  // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share.
  if (wide.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    wide = L"\\\\" + wide.substr(8);
  } else if (wide.compare(0, 4, L"\\\\?\\") == 0) {
    wide.erase(0, 4);
  }
  return Narrow(wide);
}

}  // namespace platform
