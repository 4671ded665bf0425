// Volumes and links on POSIX.
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/disk.h"

namespace platform {

bool FreeDiskSpace(const std::string& path, uint64_t* bytesAvailable) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return false;
  // f_bavail leaves out the blocks reserved for the superuser, as the
  // Windows figure leaves out what quotas withhold.
  *bytesAvailable = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

bool CreateHardLink(const std::string& existingPath, const std::string& linkPath) {
  return ::link(existingPath.c_str(), linkPath.c_str()) == 0;
}

}  // namespace platform
