// Paths resolved with stat() and realpath().
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/posix/native_path.h"
#include "platform/real_path.h"

namespace platform {

PathInfo LookThrough(const std::string& path) {
  struct stat st;
  PathInfo info;
  if (path.empty() || ::stat(NativePath(path).c_str(), &st) != 0) return info;
  if (S_ISDIR(st.st_mode)) {
    info.kind = PathKind::Folder;
  } else if (S_ISREG(st.st_mode)) {
    info.kind = PathKind::File;
    info.size = static_cast<int64_t>(st.st_size);
  } else {
    info.kind = PathKind::Other;
  }
  return info;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || !::realpath(NativePath(path).c_str(), resolved)) return std::string();
  return resolved;
}

}  // namespace platform
