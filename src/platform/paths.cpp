#include "platform/paths.h"

namespace platform {

bool IsAbsoluteOnAnySystem(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() >= 2 && name[1] == ':');
}

}  // namespace platform
