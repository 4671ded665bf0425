// Listing a folder.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The names of every entry of dir, files and folders alike, except "." and
// "..", in the order the file system returns them (dir + "/*.*" on Windows).
// False when the folder cannot be listed; an empty folder gives true.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names);

}  // namespace platform
