// Registration at the end of an install: the install folder, the entry in
// the list of installed programs, the desktop and start menu shortcuts.
#include "install/registration.h"

#include <string>

#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/known_folders.h"
#include "support/file_utils.h"

namespace VodoZorezire {

// Declared extern in the header, so these two keys stay outside the anonymous namespace.
// RegisterUninstall creates both under the local machine root.
const char kInstallKey[] = "Software\\Quorvex\\Harrowvane\\TARVO";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TARVO";

namespace {

const char kDisplayName[] = "Tarvo";
const char kDisplayVersion[] = "1.0";
const char kPublisher[] = "Quorvex, Inc.";
const char kAboutUrl[] = "https://www.tarvo.example/";
const char kLauncher[] = "Launcher.exe";
const char kUninstaller[] = "uninst.exe";
const char kIcon[] = "logo.ico";
const char kGameLink[] = "Tarvo";
const char kUninstallLink[] = "Uninstall";
const char kStartMenuFolder[] = "Tarvo";
// Written with backslashes; PinnedFolderBelowAppData swaps each one for the native separator
// before the path is joined under application data.
const char kPinnedFolder[] = "Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\StartMenu";
// Held as UTF-8. ContinueShortcutPath converts it with Utf8ToActive before it becomes part of a
// file name.
const char kContinueLink[] = u8"继续下载Tarvo";

// Always inserts exactly one native separator, whatever either part ends or starts with.
std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::NativeSeparator() + name;
}

// A file of a special folder; empty (so no link is made) when the system
// cannot name the folder, rather than a file at the root of the drive.
std::string InFolder(platform::SpecialFolder folder, const std::string& name) {
  const std::string path = platform::SpecialFolderPath(folder);
  // Returns the empty path itself rather than joining, so callers test for empty to skip making a
  // link.
  return path.empty() ? path : Join(path, name);
}

std::string LinkFile(const std::string& name) { return name + platform::ShellLinkExtension(); }

// The pinned folder's path below application data, with native separators.
std::string PinnedFolderBelowAppData() {
  std::string path = kPinnedFolder;
  for (char& c : path)
    if (c == '\\') c = platform::NativeSeparator();
  return path;
}

// Rounds up to whole kilobytes and saturates: 0 gives 0, 1 and 1024 give 1, 1025 gives 2. Anything
// above 0xFFFFFFFF kilobytes is clamped to the largest DWORD.
uint32_t Kilobytes(uint64_t bytes) {
  const uint64_t kb = (bytes + 1023) / 1024;
  return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}

// Every launcher link uses the install folder as its working folder and logo.ico there as its
// icon. The shell's result is passed back.
platform::ShellResult LinkToLauncher(const std::string& installDir, const std::string& linkPath) {
  return CreateShellLink(Join(installDir, kLauncher).c_str(), linkPath.c_str(), installDir.c_str(),
                         Join(installDir, kIcon).c_str());
}

}  // namespace

platform::ShellResult CreateShellLink(const char* target, const char* linkPath, const char* workingDirectory,
                                      const char* iconPath) {
  // Only null is rejected for the working folder and icon; an empty string is accepted and means
  // none.
  if (!target || !*target || !linkPath || !*linkPath || !workingDirectory || !iconPath)
    return platform::kShellInvalidArgument;
  return platform::SaveShellLink(platform::ShellLinkFields{target, workingDirectory, iconPath}, linkPath);
}

void RegisterUninstall(const std::string& installDir, uint64_t installedBytes) {
  platform::RegistryKey install;
  // When the install key cannot be created, the uninstall entry is not attempted either. Failures
  // of the individual value writes are ignored.
  if (!install.Create(platform::RegistryRoot::LocalMachine, kInstallKey)) return;
  install.SetString("Install_Dir", installDir);

  platform::RegistryKey entry;
  if (!entry.Create(platform::RegistryRoot::LocalMachine, kUninstallKey)) return;
  entry.SetString("DisplayName", kDisplayName);
  entry.SetString("UninstallString", Join(installDir, kUninstaller));
  entry.SetString("DisplayIcon", Join(installDir, kLauncher));
  entry.SetString("DisplayVersion", kDisplayVersion);
  entry.SetString("URLInfoAbout", kAboutUrl);
  entry.SetString("Publisher", kPublisher);
  // What the installed-programs list needs besides, as every installer
  // writes it.
  entry.SetString("InstallLocation", installDir);
  entry.SetDword("EstimatedSize", Kilobytes(installedBytes));
  entry.SetDword("NoModify", 1);
  entry.SetDword("NoRepair", 1);
}

platform::ShellResult CreateDesktopShortcut(const std::string& installDir) {
  const std::string link = DesktopShortcutPath();
  // An empty path means the desktop could not be named, so no shell call is made.
  return link.empty() ? platform::kShellPathNotFound : LinkToLauncher(installDir, link);
}

void CreateStartMenuShortcuts(const std::string& installDir) {
  const std::string folder = StartMenuFolder();
  if (folder.empty()) return;
  if (!platform::PathExists(folder)) CreateParentDirectories(folder + platform::NativeSeparator());
  // Both link results are ignored. The uninstaller link reuses the game's icon and the install
  // folder as its working folder.
  LinkToLauncher(installDir, Join(folder, LinkFile(kGameLink)));
  CreateShellLink(Join(installDir, kUninstaller).c_str(), Join(folder, LinkFile(kUninstallLink)).c_str(),
                  installDir.c_str(), Join(installDir, kIcon).c_str());
}

// When application data cannot be named, the path is empty. CreateShellLink then returns
// kShellInvalidArgument and nothing is saved.
void CreatePinnedShortcut(const std::string& installDir) { LinkToLauncher(installDir, PinnedShortcutPath()); }

void CreateContinueShortcut() {
  const std::string link = ContinueShortcutPath();
  // Saved straight through SaveShellLink, with no working folder or icon, bypassing
  // CreateShellLink's argument checks.
  if (!link.empty()) platform::SaveShellLink(platform::ShellLinkFields{platform::RunningProgramPath(), "", ""}, link);
}

void DeleteContinueShortcut() {
  const std::string path = ContinueShortcutPath();
  // Only an existing shortcut is deleted, and the result of the deletion is ignored.
  if (platform::PathExists(path)) platform::DeleteFileAt(path);
}

platform::ShellResult RegisterInstallation(const std::string& installDir, uint64_t installedBytes,
                                           bool desktopShortcut) {
  // The desktop shortcut is made first, and its result is held until the end. The later steps run
  // whatever it returned.
  const platform::ShellResult desktop = desktopShortcut ? CreateDesktopShortcut(installDir) : platform::kShellOk;
  RegisterUninstall(installDir, installedBytes);
  CreateStartMenuShortcuts(installDir);
  CreatePinnedShortcut(installDir);
  DeleteContinueShortcut();
  return desktop;
}

std::string DesktopShortcutPath() { return InFolder(platform::SpecialFolder::Desktop, LinkFile(kGameLink)); }

std::string StartMenuFolder() { return InFolder(platform::SpecialFolder::Programs, kStartMenuFolder); }

std::string PinnedShortcutPath() {
  // The relative pinned path is joined under application data. The result is tested for empty
  // again so the link name is not joined onto nothing.
  const std::string folder = InFolder(platform::SpecialFolder::AppData, PinnedFolderBelowAppData());
  return folder.empty() ? folder : Join(folder, LinkFile(kGameLink));
}

std::string ContinueShortcutPath() {
  // The name is converted to the active code page before LinkFile appends the link extension.
  return InFolder(platform::SpecialFolder::Desktop, LinkFile(platform::Utf8ToActive(kContinueLink)));
}

}  // namespace VodoZorezire
