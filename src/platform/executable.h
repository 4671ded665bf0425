// Program files: whether a file may be started as a program, and where the
// running one is.
#pragma once

#include <string>

namespace platform {

// Lets the file be run as a program: POSIX gives execute permission to
// whoever may read it (downloaded and unpacked files carry none); Windows
// decides by the file's name, so there is nothing to do. False when the file
// is missing or its permissions cannot be changed.
bool MakeExecutable(const std::string& path);

// The full path of the running program's file (its own module on Windows),
// in the active code page; empty when the system cannot say.
std::string RunningProgramPath();

}  // namespace platform
