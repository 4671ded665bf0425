// The process's environment variables.
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::string EnvironmentOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace platform
