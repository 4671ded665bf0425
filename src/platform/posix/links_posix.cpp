// Symbolic links on POSIX.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/links.h"
#include "platform/posix/native_path.h"

namespace platform {

bool IsLink(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a link to a folder or to nothing still counts.
  return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Only a link is unlinked; a regular file at the path is left alone.
bool RemoveLink(const std::string& path) { return IsLink(path) && ::unlink(NativePath(path).c_str()) == 0; }

}  // namespace platform
