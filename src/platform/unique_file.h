// Files with a name nobody else has.
#pragma once

#include <string>

namespace platform {

// Creates an empty file with a fresh name in dir (which ends with a
// separator) and returns its path: GetTempFileNameA with the prefix's first
// three characters on Windows ("<dir>nshXXXX.tmp"), mkstemp on POSIX
// ("<dir>nshXXXXXX"). Empty when no file could be created.
std::string CreateUniqueFile(const std::string& dir, const std::string& prefix);

}  // namespace platform
