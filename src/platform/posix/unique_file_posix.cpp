// Uniquely named files on POSIX.
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "platform/unique_file.h"

namespace platform {

std::string CreateUniqueFile(const std::string& dir, const std::string& prefix) {
  // Three characters of the prefix, as the Windows call keeps.
  std::string pattern = dir + prefix.substr(0, 3) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return std::string(name.data());
}

}  // namespace platform
