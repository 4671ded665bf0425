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

// What a system error code means for a player who reads it: the few kinds a
// failed connection or write is told by. Socket codes are those a transfer
// reports (WSA codes on Windows, errno values elsewhere).
enum class SystemFault { Other, ConnectionRefused, TimedOut, Unreachable, DiskFull };
SystemFault ClassifySystemError(int code);
// A code of each kind, for tests that make the classification's inputs.
int SystemErrorOf(SystemFault fault);

}  // namespace platform
