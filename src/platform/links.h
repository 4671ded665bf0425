// Symbolic links and junctions in the folders the program writes into. A
// file the program writes is never reached through one: a link standing
// where a file goes is removed (it is not the file), and a folder on the way
// that is a link is refused, since whatever it points to lies outside the
// folder the player chose.
#pragma once

#include <string>

namespace platform {

// The path itself is a symbolic link (on Windows any reparse point, so a
// junction too), whether or not what it points to exists. Not followed.
bool IsLink(const std::string& path);
// Removes the link itself, never what it points to (a link to a folder on
// Windows is removed as a folder, without touching the folder's contents).
bool RemoveLink(const std::string& path);
// The first of the folders of relative (each part up to a separator, either
// one) that is a link, as base + that part; empty when none is. base itself
// is not looked at: the player may well keep the game folder behind a link.
std::string FirstLinkedFolder(const std::string& base, const std::string& relative);

}  // namespace platform
