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
// reports (WSA codes on Windows, errno values elsewhere). InUse: another
// program holds the file (a sharing or lock violation); Denied: the system
// refused the access (a read-only file or medium, rights; on Windows also a
// file open elsewhere that a move would replace).
enum class SystemFault { Other, ConnectionRefused, TimedOut, Unreachable, DiskFull, InUse, Denied };
SystemFault ClassifySystemError(int code);
// The same for a failed move over an existing file whose read-only mark the
// mover had cleared: on Windows what still denies the replace is a file
// another program holds open (the game, an editor), so a denial there is
// InUse.
SystemFault ClassifyReplaceError(int code);
// A code of each kind, for tests that make the classification's inputs.
int SystemErrorOf(SystemFault fault);

}  // namespace platform
