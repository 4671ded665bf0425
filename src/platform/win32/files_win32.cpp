// Files and folders on Windows.
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/win32/win_handle.h"

namespace platform {

namespace {

// A name Windows takes for a device answers for its attributes as a file
// would, with nothing on disk: only what opens as a disk file is a file.
bool IsDeviceAt(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (!IsDeviceName(slash == std::string::npos ? path : path.substr(slash + 1))) return false;
  const FileHandle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return true;
  return GetFileType(h.Get()) != FILE_TYPE_DISK;
}

}  // namespace

bool PathExists(const std::string& path) {
  const DWORD attrs = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) || !IsDeviceAt(path);
}

bool IsDirectory(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectoryOne(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool DeleteFileAt(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool RemoveDirectoryAt(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

int64_t FileSize64(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDeviceAt(path)) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A reparse point is a link only when it stands for another name (the link
// module judges its tag); any other is the file or folder itself.
PathInfo LookAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  PathInfo info;
  if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return info;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLink(path)) {
    info.kind = PathKind::Link;
  } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = PathKind::Folder;
  } else if (IsDeviceAt(path)) {
    info.kind = PathKind::Other;
  } else {
    info.kind = PathKind::File;
    info.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return info;
}

bool IsReadOnly(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  DWORD wanted = readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~FILE_ATTRIBUTE_READONLY);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(path.c_str(), wanted) != 0;
}

std::string ComparableSegment(const std::string& segment) {
  std::string trimmed = segment;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
  if (trimmed.empty()) return trimmed;
  // Invalid bytes are not replaced: two names differing only in them would
  // fold to one.
  const int size = static_cast<int>(trimmed.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, trimmed.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength > 0 ? wideLength : 0), L'\0');
  if (wideLength > 0) MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, trimmed.data(), size, &wide[0], wideLength);
  if (wideLength <= 0) {
    // Not text in the active code page: the letters of ASCII still fold.
    for (char& c : trimmed)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return trimmed;
  }
  CharUpperBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &out[0], length, nullptr, nullptr);
  return out;
}

std::string WindowsComparableSegment(const std::string& segment) { return ComparableSegment(segment); }

bool FlushFileToDisk(const std::string& path) {
  const FileHandle h(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  return FlushFileBuffers(h.Get()) != 0;
}

std::FILE* OpenTextForAppend(const std::string& path) { return std::fopen(path.c_str(), "at"); }

bool MoveReplace(const std::string& source, const std::string& target, bool dataOnDisk) {
  // The data first, so that a crash never leaves the target empty; a file
  // that cannot be opened for it (read-only) still moves.
  if (!dataOnDisk) FlushFileToDisk(source);
  return MoveFileExA(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

// Replacing and copying are file moves only: a folder is renamed in place.
bool MoveFolder(const std::string& source, const std::string& target) {
  return MoveFileExA(source.c_str(), target.c_str(), 0) != 0;
}

// The rename goes through the handle: the file moved is the one written,
// and while the handle lives nobody else can write, move or delete it (it
// is shared for reading only).
bool MoveOpenFile(File& file, const std::string&, const std::string& target) {
  const int narrowLength = static_cast<int>(target.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, target.data(), narrowLength, nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, target.data(), narrowLength, &wide[0], wideLength);
  const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (fullLength == 0) return false;
  std::wstring full(fullLength, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), fullLength, &full[0], nullptr);
  if (written == 0 || written >= fullLength) return false;
  full.resize(written);
  const size_t nameBytes = full.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, full.data(), nameBytes);
  return SetFileInformationByHandle(static_cast<HANDLE>(file.NativeHandle()), FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

bool ShellMove(const std::string& source, const std::string& target, int* code) {
  // The shell moves a file into a folder of the target's name; that is not
  // the move asked for, and would leave no file at the target.
  if (IsDirectory(target)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    if (code) *code = ERROR_ALREADY_EXISTS;
    return false;
  }
  // Both lists end with two NUL characters.
  std::vector<char> from(source.begin(), source.end());
  from.push_back('\0');
  from.push_back('\0');
  std::vector<char> to(target.begin(), target.end());
  to.push_back('\0');
  to.push_back('\0');
  SHFILEOPSTRUCTA op = {};
  op.hwnd = nullptr;
  op.wFunc = FO_MOVE;
  op.pFrom = from.data();
  op.pTo = to.data();
  op.fFlags = FOF_NO_UI;
  op.lpszProgressTitle = "";
  int rc = SHFileOperationA(&op);
  // Some shells answer 0 for a source that does not exist; a move only
  // counts when the file really went over.
  if (rc == 0 && (op.fAnyOperationsAborted || GetFileAttributesA(source.c_str()) != INVALID_FILE_ATTRIBUTES ||
                  GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES || IsDirectory(target))) {
    rc = ERROR_FILE_NOT_FOUND;
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  if (code) *code = rc;
  return rc == 0;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = other.m_handle;
    other.m_handle = nullptr;
  }
  return *this;
}

bool File::Open(const std::string& path, Mode mode, bool writeThrough) {
  Close();
  // A writer never follows a link at the path: whatever it points to lies
  // outside the folder being written.
  if (mode != ReadExisting && IsLink(path)) {
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return false;
  }
  // A writer asks for the right to rename the file through its handle
  // (MoveOpenFile), and goes without it where it is not granted.
  // Shared writers go without it: each would have to share deletion with
  // the others.
  DWORD access = mode == ReadExisting ? GENERIC_READ : mode == WriteShared ? GENERIC_WRITE : (GENERIC_WRITE | DELETE);
  DWORD share = mode == ReadExisting  ? (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                : mode == WriteShared ? (FILE_SHARE_READ | FILE_SHARE_WRITE)
                                      : FILE_SHARE_READ;
  DWORD disposition = mode == ReadExisting ? OPEN_EXISTING : (mode == WriteTruncate ? CREATE_ALWAYS : OPEN_ALWAYS);
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
  if (writeThrough && mode != ReadExisting) flags |= FILE_FLAG_WRITE_THROUGH;
  HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && mode != ReadExisting &&
      (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION))
    h = CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (mode == WriteAppend) {
    LARGE_INTEGER zero = {};
    SetFilePointerEx(h, zero, nullptr, FILE_END);
  }
  m_handle = h;
  return true;
}

bool File::IsOpen() const { return m_handle != nullptr; }

long long File::Read(void* buffer, size_t size) {
  DWORD got = 0;
  DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(static_cast<HANDLE>(m_handle), buffer, want, &got, nullptr)) return -1;
  return got;
}

bool File::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(static_cast<HANDLE>(m_handle), p, chunk, &put, nullptr) || put == 0) return false;
    p += put;
    size -= put;
  }
  return true;
}

bool File::Seek(int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(static_cast<HANDLE>(m_handle), to, nullptr, FILE_BEGIN) != 0;
}

int64_t File::Size() const {
  LARGE_INTEGER size;
  if (!m_handle || !GetFileSizeEx(static_cast<HANDLE>(m_handle), &size)) return -1;
  return size.QuadPart;
}

bool File::Flush() { return m_handle && FlushFileBuffers(static_cast<HANDLE>(m_handle)) != 0; }

// The end of file moved, the position kept. The space between stays
// unwritten; the system gives it as zeros until it is written.
bool File::Reserve(int64_t length) {
  HANDLE h = static_cast<HANDLE>(m_handle);
  const int64_t now = Size();
  if (now < 0) return false;
  if (now >= length) return true;
  LARGE_INTEGER zero = {}, position = {}, end = {};
  end.QuadPart = length;
  if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT)) return false;
  const bool set = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  return set;
}

bool FlushFilesToDisk(File* const* files, size_t count) {
  bool ok = true;
  for (size_t i = 0; i < count; ++i) ok = files[i]->Flush() && ok;
  return ok;
}

// The system's lazy writer starts on its own; FlushFileBuffers does the rest.
void File::StartWriteBack(int64_t, int64_t) {}

void File::Close() {
  if (m_handle) {
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
  }
}

}  // namespace platform
