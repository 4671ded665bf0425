// Where a path leads once the system has followed every link on it: for
// comparing two folders by what they are, not by how they were named.
#pragma once

#include <string>

#include "platform/files.h"

namespace platform {

// What the path leads to, links followed: File (with its size), Folder,
// Other (a pipe, socket or device), or Missing when it leads nowhere. Never
// Link. Nothing is opened for reading: a pipe is not waited on.
PathInfo LookThrough(const std::string& path);

// The absolute path of an existing file or folder with every link, "." and
// ".." resolved, as the system names it; empty when it cannot be resolved.
std::string RealPath(const std::string& path);

}  // namespace platform
