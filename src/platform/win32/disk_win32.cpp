// Volumes and links on Windows.
#include <windows.h>
#undef CreateHardLink  // the "A"/"W" macro would rename ours

#include "platform/disk.h"

namespace platform {

bool FreeDiskSpace(const std::string& path, uint64_t* bytesAvailable) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return false;
  *bytesAvailable = available.QuadPart;
  return true;
}

bool CreateHardLink(const std::string& existingPath, const std::string& linkPath) {
  return CreateHardLinkA(linkPath.c_str(), existingPath.c_str(), nullptr) != 0;
}

}  // namespace platform
