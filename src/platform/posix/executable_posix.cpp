// Program files on POSIX.
#include <sys/stat.h>

#include "platform/executable.h"
#include "platform/posix/native_path.h"

namespace platform {

bool MakeExecutable(const std::string& path) {
  const std::string file = NativePath(path);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return false;
  const mode_t read = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  const mode_t execute = read >> 2;  // r-- to --x, class by class
  if ((st.st_mode & execute) == execute) return true;
  return ::chmod(file.c_str(), (st.st_mode & 07777) | execute) == 0;
}

}  // namespace platform
