// Starting a program with the user's session. Windows: a string value named
// `name` under HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run
// (the key is opened, never created: without it, or without the right to
// write it, nothing happens). POSIX: an XDG autostart entry,
// "<name>.desktop" in the "autostart" folder of the XDG config folder.
// The program's path is quoted, so a path with spaces cannot be taken for a
// shorter program followed by arguments.
#pragma once

#include <string>

namespace platform {

// `"program" argument` (no argument when empty). False when nothing was written.
bool RegisterAutostart(const std::string& name, const std::string& program, const std::string& argument);
// True when no entry of that name is left.
bool UnregisterAutostart(const std::string& name);
// The registered command as the system keeps it (the Run value's text, or
// the entry's Exec); false when there is none.
bool AutostartCommand(const std::string& name, std::string* command);

}  // namespace platform
