// Rules about path strings that differ between the systems, or that must
// hold on every system at once. Pure string rules: nothing is looked up.
#pragma once

#include <string>

namespace platform {

// An absolute path of this system: one that starts with a drive ("X:") on
// Windows, with '/' on POSIX.
bool IsAbsolutePath(const std::string& path);

// A name from a file list or an archive that would leave the folder it is
// put under on some system: it starts with a separator ('/' or '\\') or with
// a drive ("X:"). Such names are refused or cut down wherever they come from.
bool IsAbsoluteOnAnySystem(const std::string& name);

// A name Windows takes for a device in whatever folder it stands: CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with a superscript
// digit 1-3), in any case, alone or before an extension ("aux.txt",
// "con.tar.gz"), spaces before the extension aside. Such a name is never a
// file on Windows, and lists are made for Windows: every system refuses it.
bool IsDeviceName(const std::string& segment);
// Some segment of the name (either separator counts) is a device name.
bool HasDeviceSegment(const std::string& name);

// A path in a form in which two paths are equal when the file system takes
// them for one, as far as letter case goes: ASCII letters made lower case on
// Windows, unchanged on POSIX.
std::string CaseFoldedPath(const std::string& path);

}  // namespace platform
