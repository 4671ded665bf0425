// Uniquely named files on Windows.
#include <windows.h>

#include "platform/unique_file.h"

namespace platform {

std::string CreateUniqueFile(const std::string& dir, const std::string& prefix) {
  char name[MAX_PATH + 1] = {};
  // Unique number 0: the system picks the number and creates the empty file.
  if (GetTempFileNameA(dir.c_str(), prefix.c_str(), 0, name) == 0) return std::string();
  return std::string(name);
}

}  // namespace platform
