// Volumes and links on POSIX.
#include <sys/stat.h>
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

namespace {

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string VolumeRoot(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  while (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (dir == "/") return std::string();
    dir = Parent(dir);
  }
  // Up while the parent is on the same device.
  for (struct stat up; dir != "/"; dir = Parent(dir)) {
    if (::stat(Parent(dir).c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
  }
  return dir;
}

std::string DefaultDownloadDrive() { return std::string(); }

bool CreateHardLink(const std::string& existingPath, const std::string& linkPath) {
  return ::link(existingPath.c_str(), linkPath.c_str()) == 0;
}

}  // namespace platform
