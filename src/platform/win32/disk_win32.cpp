// Volumes and links on Windows.
#include <windows.h>
#undef CreateHardLink  // the "A"/"W" macro would rename ours

#include "platform/disk.h"

namespace platform {

bool FreeDiskSpace(const std::string& path, uint64_t* bytesAvailable) {
  ULARGE_INTEGER available;
  // The first output is the space free to the calling user, which can be less than the volume's
  // total free space under quotas.
  if (!GetDiskFreeSpaceExA(path.c_str(), &available, nullptr, nullptr)) return false;
  *bytesAvailable = available.QuadPart;
  return true;
}

// This is the drive root only for a "X:\..." path: "C:\x" gives "C:\". Any path under four
// characters, "C:\" itself included, gives empty.
std::string VolumeRoot(const std::string& path) { return path.size() >= 4 ? path.substr(0, 3) : std::string(); }

std::string DefaultDownloadDrive() { return "D:\\"; }

bool CreateHardLink(const std::string& existingPath, const std::string& linkPath) {
  // The system call takes the new link first and the existing file second, the reverse of this
  // function's parameters.
  return CreateHardLinkA(linkPath.c_str(), existingPath.c_str(), nullptr) != 0;
}

}  // namespace platform
