// Run-time loading of shared objects on POSIX.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/dynamic_library.h"

namespace platform {

LibraryHandle LoadDynamicLibrary(const std::string& path) {
  // Resolve everything now so a broken library fails here, not in the middle
  // of a call; keep its symbols out of the global scope like a DLL's.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return ::dlsym(library, name);
}

bool FreeDynamicLibrary(LibraryHandle library) { return library && ::dlclose(library) == 0; }

// A loaded shared object can be deleted here without harm to the process
// that uses it, so a lock says "in use" instead: shared while marked,
// exclusive (and never waited for) to delete.
LibraryFileInUse::LibraryFileInUse(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

LibraryFileInUse::~LibraryFileInUse() {
  if (m_fd >= 0) ::close(m_fd);
}

bool DeleteUnusedLibraryFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool deleted = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return deleted;
}

}  // namespace platform
