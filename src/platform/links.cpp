// The first linked folder on a path's way (both systems).
#include "platform/links.h"

namespace platform {

std::string FirstLinkedFolder(const std::string& base, const std::string& relative) {
  const bool baseEnds = !base.empty() && (base.back() == '/' || base.back() == '\\');
  const std::string root = baseEnds || base.empty() ? base : base + "/";
  for (size_t end = relative.find_first_of("/\\"); end != std::string::npos;
       end = relative.find_first_of("/\\", end + 1)) {
    if (end == 0 || relative[end - 1] == '/' || relative[end - 1] == '\\') continue;  // a run of separators
    const std::string folder = root + relative.substr(0, end);
    if (IsLink(folder)) return folder;
  }
  return std::string();
}

}  // namespace platform
