// The lock file is flock()ed: the lock belongs to the open file, so it ends
// with the descriptor and with the process, and two opens in one process
// exclude each other.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/folder_lock.h"
#include "platform/posix/native_path.h"

namespace platform {

FolderLock::~FolderLock() { Release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : m_path(std::move(other.m_path)), m_fd(other.m_fd) {
  other.m_fd = -1;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_path = std::move(other.m_path);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

FolderLock::Result FolderLock::Acquire(const std::string& lockPath) {
  Release();
  const int fd = ::open(NativePath(lockPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Result::Failed;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return saved == EWOULDBLOCK ? Result::Busy : Result::Failed;
  }
  m_fd = fd;
  m_path = lockPath;
  return Result::Acquired;
}

bool FolderLock::Held() const { return m_fd >= 0; }

void FolderLock::Release() {
  if (m_fd < 0) return;
  ::close(m_fd);
  m_fd = -1;
  m_path.clear();
}

}  // namespace platform
