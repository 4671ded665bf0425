// Files and folders on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <locale>
#include <vector>

#include "platform/files.h"
#include "platform/posix/native_path.h"
#include "platform/real_path.h"

namespace platform {

bool PathExists(const std::string& path) {
  struct stat st;
  // An empty path is false at once; links are followed, so a link whose target is gone does not
  // count as existing.
  return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only one level is made, with mode 0777 less the umask; a folder that already exists fails.
bool CreateDirectoryOne(const std::string& path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

bool DeleteFileAt(const std::string& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool RemoveDirectoryAt(const std::string& path) { return ::rmdir(NativePath(path).c_str()) == 0; }

int64_t FileSize64(const std::string& path) {
  struct stat st;
  // The answer is -1 both for a missing path and for a folder.
  if (::stat(NativePath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

namespace {

// What a stat (or lstat) found, as a PathInfo.
PathInfo InfoOf(const struct stat& st) {
  PathInfo info;
  // The size is filled in only for regular files; other kinds keep PathInfo's default.
  if (S_ISLNK(st.st_mode)) {
    info.kind = PathKind::Link;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = PathKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    info.kind = PathKind::File;
    info.size = static_cast<int64_t>(st.st_size);
  } else {
    info.kind = PathKind::Other;
  }
  return info;
}

}  // namespace

PathInfo LookAt(const std::string& path) {
  struct stat st;
  // lstat reports a link as a link, while LookThrough below follows it.
  if (path.empty() || ::lstat(NativePath(path).c_str(), &st) != 0) return PathInfo();
  return InfoOf(st);
}

PathInfo LookThrough(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(NativePath(path).c_str(), &st) != 0) return PathInfo();
  return InfoOf(st);
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // Read-only means that no class has a write bit.
  return ::stat(NativePath(path).c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return false;
  // The 07777 mask keeps the permission and special bits and drops the file-type bits.
  mode_t mode = st.st_mode & 07777;
  if (readOnly) {
    mode &= ~static_cast<mode_t>(0222);
  } else {
    // Give write permission back to those who can read, as clearing the
    // attribute does on Windows, within the process's umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // For example, 0444 under umask 022 gives (0444 >> 1) & ~022 = 0200, plus owner write, so the
    // result is 0644; owner write is added even when the umask withholds it.
    mode |= static_cast<mode_t>(((mode & 0444) >> 1) & ~mask) | S_IWUSR;
  }
  return ::chmod(NativePath(path).c_str(), mode) == 0;
}

// POSIX names compare byte for byte.
std::string ComparableSegment(const std::string& segment) { return segment; }

namespace {

// The code points of UTF-8 text; false when it is not UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // extra is the number of continuation bytes the lead byte announces; a stray continuation byte
    // or a lead of five or more bytes gives -1.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    // A sequence cut off by the end of the text fails too.
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return false;
    // Example: the bytes C3 A9 keep 0x03 from the lead, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    out.push_back(point);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

void AppendUtf8(char32_t point, std::string& out) {
  // The one- to four-byte form is chosen by range, the reverse of DecodeUtf8.
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

const std::ctype<wchar_t>* UnicodeCase() {
  // The facet is looked up once, and the locale is static so the pointer stays valid; where
  // C.UTF-8 is missing, std::locale throws and the answer stays null for the life of the process.
  static const std::ctype<wchar_t>* facet = [] {
    try {
      static const std::locale utf8("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(utf8);
    } catch (const std::exception&) {
      return static_cast<const std::ctype<wchar_t>*>(nullptr);
    }
  }();
  return facet;
}

}  // namespace

std::string WindowsComparableSegment(const std::string& segment) {
  // Trailing dots and spaces are removed, as Windows ignores them in names, so "Name. " compares
  // as "NAME".
  std::string trimmed = segment;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
  std::u32string points;
  const std::ctype<wchar_t>* unicode = UnicodeCase();
  // Without the locale, or for text that is not UTF-8, only ASCII letters are upper-cased.
  if (!unicode || !DecodeUtf8(trimmed, points)) {
    for (char& c : trimmed)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return trimmed;
  }
  std::string out;
  // Each code point is upper-cased through wchar_t; a point that the facet has no upper case for
  // passes unchanged.
  for (const char32_t point : points)
    AppendUtf8(static_cast<char32_t>(unicode->toupper(static_cast<wchar_t>(point))), out);
  return out;
}

bool FlushFileToDisk(const std::string& path) {
  int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  // errno is saved across close, so the caller sees the error from fsync.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool FlushFilesToDisk(File* const* files, size_t count) {
#ifdef __linux__
  // On Linux one syncfs covers every file on a file system; st_dev tells the file systems apart,
  // so two files on one device cost one sync.
  std::vector<dev_t> synced;
  for (size_t i = 0; i < count; ++i) {
    struct stat st;
    if (::fstat(files[i]->Descriptor(), &st) != 0) return false;
    bool seen = false;
    for (dev_t d : synced) seen = seen || d == st.st_dev;
    if (seen) continue;
    if (::syncfs(files[i]->Descriptor()) != 0) return false;
    synced.push_back(st.st_dev);
  }
  return true;
#else
  bool ok = true;
  // Flush comes first in the expression, so every file is flushed even after an earlier one fails.
  for (size_t i = 0; i < count; ++i) ok = files[i]->Flush() && ok;
  return ok;
#endif
}

std::FILE* OpenTextForAppend(const std::string& path) { return std::fopen(path.c_str(), "a"); }

namespace {

bool CopyThenDelete(const std::string& source, const std::string& target) {
  File in;
  if (!in.Open(source, File::ReadExisting)) return false;
  File out;
  if (!out.Open(target, File::WriteTruncate)) return false;
  // The copy goes through a 1 MiB buffer, and the target is created or truncated.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (!out.Write(buffer.data(), static_cast<size_t>(got))) return false;
  }
  // The copy reaches the disk before the source is unlinked, so at every moment at least one
  // complete copy exists.
  if (!out.Flush()) return false;
  out.Close();
  in.Close();
  return ::unlink(NativePath(source).c_str()) == 0;
}

}  // namespace

// rename() would replace an empty folder at the target: a taken name is
// refused first.
bool MoveFolder(const std::string& source, const std::string& target) {
  struct stat st;
  // lstat is used, so any link at the target, dangling or not, counts as taken.
  if (::lstat(target.c_str(), &st) == 0) return false;
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool MoveReplace(const std::string& source, const std::string& target, bool dataOnDisk) {
  struct stat st;
  if (::stat(NativePath(source).c_str(), &st) != 0) return false;
  // A regular file is flushed before the rename unless the caller says its data is already on
  // disk.
  if (S_ISREG(st.st_mode) && !dataOnDisk && !FlushFileToDisk(source)) return false;
  if (::rename(NativePath(source).c_str(), NativePath(target).c_str()) == 0) return true;
  // EXDEV means source and target lie on different file systems; only a regular file is then
  // copied and deleted, and anything else fails.
  if (errno != EXDEV) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return CopyThenDelete(source, target);
}

bool MoveOpenFile(File& file, const std::string& source, const std::string& target) {
  struct stat open, named;
  if (::fstat(file.Descriptor(), &open) != 0) return false;
  if (::lstat(NativePath(source).c_str(), &named) != 0) return false;
  // The name must still refer to the open file, compared by device and inode; otherwise nothing
  // moves and errno is ESTALE.
  if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) {
    errno = ESTALE;
    return false;
  }
  return ::rename(NativePath(source).c_str(), NativePath(target).c_str()) == 0;
}

bool ShellMove(const std::string& source, const std::string& target, int* code) {
  // This always copies, even within one file system; code receives 0 or the errno left by the
  // failed step.
  bool ok = CopyThenDelete(source, target);
  if (code) *code = ok ? 0 : errno;
  return ok;
}

File::~File() { Close(); }

// The source gives up its descriptor, so its destructor closes nothing.
File::File(File&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

File& File::operator=(File&& other) noexcept {
  // Self-assignment is skipped, since closing first would lose the descriptor.
  if (this != &other) {
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

bool File::Open(const std::string& path, Mode mode, bool writeThrough) {
  // Any descriptor already held is closed first, so a failed Open leaves the object closed.
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case ReadExisting:
      flags |= O_RDONLY;
      break;
    case WriteTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case WriteAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case WriteShared:
      // WriteShared creates without truncating, so existing content stays and writes start at
      // offset 0.
      flags |= O_WRONLY | O_CREAT;
      break;
  }
  // With O_DSYNC, each write returns only once its data is on the device.
  if (writeThrough && mode != ReadExisting) flags |= O_DSYNC;
  // A writer never follows a link at the path: whatever it points to lies
  // outside the folder being written (ELOOP).
  if (mode != ReadExisting) flags |= O_NOFOLLOW;
  // New files get mode 0666 less the umask.
  m_fd = ::open(NativePath(path).c_str(), flags, 0666);
  if (m_fd >= 0 && mode == ReadExisting) {
    struct stat st;
    // open() succeeds on a folder opened for reading, so such a folder is refused here with
    // EISDIR.
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(m_fd);
      m_fd = -1;
      errno = EISDIR;
    }
  }
  return m_fd >= 0;
}

bool File::IsOpen() const { return m_fd >= 0; }

long long File::Read(void* buffer, size_t size) {
  for (;;) {
    ssize_t got = ::read(m_fd, buffer, size);
    // A signal that interrupts the read only repeats the call; the result is 0 at end of file and
    // -1 on an error.
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool File::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  // write may take less than it was asked to, so the loop goes on from where it stopped until all
  // is written or an error other than EINTR occurs.
  while (size > 0) {
    ssize_t put = ::write(m_fd, p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool File::Seek(int64_t offset) { return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

int64_t File::Size() const {
  struct stat st;
  // The answer is -1 when the file is closed or fstat fails.
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Flush() { return m_fd >= 0 && ::fsync(m_fd) == 0; }

bool File::Reserve(int64_t length) {
  const int64_t now = Size();
  if (now < 0) return false;
  // The file never shrinks, since a length at or below its size is already done; otherwise, for
  // example, size 100 and length 4096 reserve 3996 bytes from offset 100.
  if (now >= length) return true;
#ifdef __linux__
  // Extents reserved, not zeros written: instant on the common file systems.
  if (::fallocate(m_fd, 0, static_cast<off_t>(now), static_cast<off_t>(length - now)) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
#endif
  // Where fallocate is not supported, ftruncate only sets the length and reserves no space.
  return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0;
}

void File::StartWriteBack(int64_t offset, int64_t length) {
#ifdef __linux__
  // Writing the range to disk is started without waiting, so nothing here makes it durable; on
  // other systems the call does nothing.
  if (m_fd >= 0) ::sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

void File::Close() {
  // A second call finds -1 and does nothing.
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

}  // namespace platform
