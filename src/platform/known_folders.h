// The user's own folders, as the shell names them now (a folder the user has
// moved is found where it is). POSIX uses the XDG equivalents.
#pragma once

#include <string>

namespace platform {

enum class SpecialFolder {
  AppData,    // roaming application data; POSIX: $XDG_CONFIG_HOME, else ~/.config
  Documents,  // POSIX: the XDG documents folder, else the home folder
  Desktop,    // POSIX: the XDG desktop folder, else ~/Desktop
  Programs,   // the start menu's programs; POSIX: $XDG_DATA_HOME/applications, else ~/.local/share/applications
};

// The folder's path in the active code page, without a trailing separator;
// empty when the system cannot say (on Windows also when the folder is
// missing). The folder is not created.
std::string SpecialFolderPath(SpecialFolder folder);

}  // namespace platform
