// Internal to the POSIX platform layer. Both separators count on every
// platform: game files come from Windows, so a name may carry backslashes
// that mean folders here as well.
#pragma once

#include <string>

namespace platform {

inline std::string NativePath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace platform
