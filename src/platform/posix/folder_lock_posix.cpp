// The lock file is flock()ed: the lock belongs to the open file, so it ends
// with the descriptor and with the process, and two opens in one process
// exclude each other. A lock file can be deleted while it is held, and a
// second run would then lock a new one: the folder that holds it is locked
// too, which no delete of a file in it undoes. The file stays locked for
// older programs, which look at it alone.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "platform/folder_lock.h"
#include "platform/posix/native_path.h"

namespace platform {

FolderLock::~FolderLock() { Release(); }

namespace {

// Locks fd without waiting: Acquired, Busy, or Failed with errno set.
FolderLock::Result LockNow(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? FolderLock::Result::Busy : FolderLock::Result::Failed;
  }
  return FolderLock::Result::Acquired;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_folderFd(other.m_folderFd) {
  other.m_fd = -1;
  other.m_folderFd = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_path = std::move(other.m_path);
    m_fd = other.m_fd;
    m_folderFd = other.m_folderFd;
    other.m_fd = -1;
    other.m_folderFd = -1;
  }
  return *this;
}

FolderLock::Result FolderLock::Acquire(const std::string& lockPath) {
  Release();
  const std::string path = NativePath(lockPath);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Result::Failed;
  Result result = LockNow(fd);
  if (result != Result::Acquired) {
    CloseKeepingErrno(fd);
    return result;
  }
  const int folderFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  result = folderFd < 0 ? Result::Failed : LockNow(folderFd);
  if (result != Result::Acquired) {
    if (folderFd >= 0) CloseKeepingErrno(folderFd);
    CloseKeepingErrno(fd);
    return result;
  }
  m_fd = fd;
  m_folderFd = folderFd;
  m_path = lockPath;
  return Result::Acquired;
}

bool FolderLock::Held() const { return m_fd >= 0; }

void FolderLock::Release() {
  if (m_fd < 0) return;
  ::close(m_folderFd);
  ::close(m_fd);
  m_fd = -1;
  m_folderFd = -1;
  m_path.clear();
}

}  // namespace platform
