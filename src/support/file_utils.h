// Path, move and error-text helpers shared by the engine and the transfer
// layer. Both '/' and '\\' count as separators. They keep no state and may
// run on any thread.
#pragma once

#include <string>
#include <vector>

namespace VodoZorezire {

// An absolute path with native separators: a path that is already absolute
// ("X:..." on Windows, "/..." on POSIX) is returned with its separators
// made native; anything else is put under the current directory.
std::string MakeAbsolutePath(const std::string& path);
// Creates each missing directory on the way to the last separator (never the
// part after it) and returns the prefixes it found missing, in order, whether
// or not creating them worked.
std::vector<std::string> CreateParentDirectories(const std::string& path);
// Moves source over target: two moves (the second with cleaned-up paths),
// then the shell's move, with a one-second pause after each failed move.
// dataOnDisk: the caller has synced the source already (see MoveReplace).
bool MoveFileOverwrite(const std::string& source, const std::string& target, bool dataOnDisk = false);
// Native separators, each run of separators made one.
std::string NormalizeSeparators(const std::string& path);
// "error code:%i, error msg:%s" for the calling thread's last system error.
std::string GetLastErrorText();

}  // namespace VodoZorezire
