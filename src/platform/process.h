// Starting other programs.
#pragma once

#include <string>

namespace platform {

// Starts the file at path in workingDir without waiting for it. Windows opens
// it through the shell (ShellExecuteEx, verb "open", no error dialog of its
// own); POSIX runs it as a process when it is a regular file with execute
// permission. False, with the system's error code set, when nothing started.
bool StartProgram(const std::string& path, const std::string& workingDir);

}  // namespace platform
