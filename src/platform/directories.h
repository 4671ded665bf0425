// Process-wide folders.
#pragma once

#include <string>

namespace platform {

// Current directory of the process, without a trailing separator.
std::string CurrentDirectory();
bool SetCurrentDirectoryTo(const std::string& path);
// The system's temporary folder, with a trailing separator (as GetTempPathA).
std::string TemporaryDirectory();
// The native separator: '\\' on Windows, '/' on POSIX.
char NativeSeparator();

}  // namespace platform
