// The calling thread's last system error.
#pragma once

#include <string>

namespace platform {

// GetLastError on Windows, errno on POSIX.
int LastErrorCode();
void SetLastErrorCode(int code);
// The system's message for a code: FormatMessageA (keeps its trailing line
// break) on Windows, strerror on POSIX.
std::string SystemErrorMessage(int code);

}  // namespace platform
