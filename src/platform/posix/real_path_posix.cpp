// Paths resolved with realpath() (LookThrough is beside LookAt).
#include <limits.h>
#include <stdlib.h>

#include "platform/posix/native_path.h"
#include "platform/real_path.h"

namespace platform {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty() || !::realpath(NativePath(path).c_str(), resolved)) return std::string();
  return resolved;
}

}  // namespace platform
