// Whether a file may be started as a program.
#pragma once

#include <string>

namespace platform {

// Lets the file be run as a program: POSIX gives execute permission to
// whoever may read it (downloaded and unpacked files carry none); Windows
// decides by the file's name, so there is nothing to do. False when the file
// is missing or its permissions cannot be changed.
bool MakeExecutable(const std::string& path);

}  // namespace platform
