// Where a zip item goes on disk: its name made safe, the folders on its way
// made, and its file opened in place of whatever stood there.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files.h"

namespace VodoZorezire::zip {

// Names and folders are cut at this many bytes.
constexpr size_t kMaxName = 259;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Creates the folders of path one level at a time from the top, under base
// when one is given. Failures are left to the file creation that follows.
void EnsureDirectories(const std::string* base, const std::string& path);

// Opens the item's file for writing. A link standing at its name is not the
// file and is replaced by it; a read-only (or, on Windows, hidden or system)
// file left by an earlier run of the same archive is replaced like any other.
bool OpenTarget(const std::string& target, platform::File& out);

}  // namespace VodoZorezire::zip
