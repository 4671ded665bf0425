// Path rules on Windows.
#include "platform/paths.h"

namespace platform {

// Only the drive form counts: "C:\x" and "C:x" do, "\\server\share" does not.
bool IsAbsolutePath(const std::string& path) { return path.size() > 1 && path[1] == ':'; }

std::string CaseFoldedPath(const std::string& path) {
  std::string folded = path;
  // Only ASCII A to Z are folded.
  for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return folded;
}

}  // namespace platform
