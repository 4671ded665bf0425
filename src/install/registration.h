// Registration and shortcuts at the end of an installation: the install
// folder and the entry in the list of installed programs (the registry-like
// store), the desktop, start-menu and pinned shortcuts to the launcher, and
// the desktop shortcut that lets the user continue an unfinished download.
// Every step fails silently: a key that cannot be made ends that step, a
// shortcut that cannot be saved is not there.
//
// installDir is joined with the native separator and the fixed names as it
// stands, so a folder ending in a separator gives a doubled one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shell_link.h"

namespace VodoZorezire {

// A link to target saved at linkPath with the working folder and icon
// (empty for none). kShellInvalidArgument when target or linkPath is null or
// empty or workingDirectory or iconPath is null; otherwise the shell's result.
platform::ShellResult CreateShellLink(const char* target, const char* linkPath, const char* workingDirectory,
                                      const char* iconPath);

// The install key's "Install_Dir" and the uninstall entry. installedBytes
// (the sizes of the completed file list) gives its "EstimatedSize".
void RegisterUninstall(const std::string& installDir, uint64_t installedBytes);
// kShellPathNotFound when the system names no desktop folder or the folder
// is not there: nothing is made then.
platform::ShellResult CreateDesktopShortcut(const std::string& installDir);
// The "Tarvo" folder of the start menu's programs, created when missing,
// with the game's and the uninstaller's shortcuts.
void CreateStartMenuShortcuts(const std::string& installDir);
// Into the user's pinned start-menu folder, which is never created.
void CreatePinnedShortcut(const std::string& installDir);
// "继续下载Tarvo" on the desktop, to the running program.
void CreateContinueShortcut();
void DeleteContinueShortcut();

// The completion step's registration, in its order: the desktop shortcut
// (when wanted), the uninstall entry, the start-menu and pinned shortcuts,
// and the continue shortcut removed. The desktop shortcut's result, for a
// caller that tells the user where it is (kShellOk when none was wanted).
platform::ShellResult RegisterInstallation(const std::string& installDir, uint64_t installedBytes,
                                           bool desktopShortcut);

// Where those shortcuts go, for the callers that show or check them; empty
// when the system cannot name the folder (and then none is made).
std::string DesktopShortcutPath();
std::string StartMenuFolder();
std::string PinnedShortcutPath();
std::string ContinueShortcutPath();

// The fixed keys.
extern const char kInstallKey[];
extern const char kUninstallKey[];

}  // namespace VodoZorezire
