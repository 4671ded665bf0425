// Path rules on POSIX.
#include "platform/paths.h"

namespace platform {

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string CaseFoldedPath(const std::string& path) { return path; }

}  // namespace platform
