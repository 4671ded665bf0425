// Volumes and links: the space left on a volume, and hard links, which let a
// release share its files with the folder it was made from.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The bytes available to the calling user on the volume that holds path (a
// folder; quotas count). False when the volume cannot be queried.
bool FreeDiskSpace(const std::string& path, uint64_t* bytesAvailable);

// The root of the volume that holds path, as the free-space rules measure it:
// on Windows the drive part, the first three characters ("D:\") of a path
// with at least four; on POSIX the mount point of the nearest existing
// folder of an absolute path. Empty when there is none.
std::string VolumeRoot(const std::string& path);
// Where a default download folder is proposed first: "D:\" on Windows;
// empty where there are no drive letters.
std::string DefaultDownloadDrive();

// Makes linkPath a second name of the existing file. False, with the system's
// error code set, when the volume has no hard links or they cross volumes.
bool CreateHardLink(const std::string& existingPath, const std::string& linkPath);

}  // namespace platform
