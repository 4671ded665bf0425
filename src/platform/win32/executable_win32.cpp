// Program files on Windows.
#include <windows.h>

#include "platform/executable.h"

namespace platform {

bool MakeExecutable(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace platform
