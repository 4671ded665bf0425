// Program files on POSIX.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/executable.h"
#include "platform/posix/native_path.h"

namespace platform {

bool MakeExecutable(const std::string& path) {
  const std::string file = NativePath(path);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  // Each class that can read gets execute: 0644 gives 0111 and becomes 0755, and 0600 becomes
  // 0700.
  const mode_t execute = read >> 2;  // r-- to --x, class by class
  if ((st.st_mode & execute) == execute) return true;
  // Nothing is written when those bits are already set; the 07777 mask keeps the setuid, setgid
  // and sticky bits.
  return ::chmod(file.c_str(), (st.st_mode & 07777) | execute) == 0;
}

}  // namespace platform

namespace platform {

std::string RunningProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminator, and a result that fills the buffer may be cut off, so it counts
  // as no answer, as does a system without /proc.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::string();
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace platform
