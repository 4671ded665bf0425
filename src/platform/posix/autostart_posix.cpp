// Session start-up on POSIX: XDG autostart entries.
#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/posix/desktop_entry.h"
#include "platform/known_folders.h"

namespace platform {

namespace {

// Empty when there is no config folder.
std::string EntryPath(const std::string& name) {
  const std::string config = SpecialFolderPath(SpecialFolder::AppData);
  if (config.empty()) return config;
  std::string file = name;
  for (char& c : file)
    if (c == '/') c = '_';
  return config + "/autostart/" + file + ".desktop";
}

}  // namespace

bool RegisterAutostart(const std::string& name, const std::string& program, const std::string& argument) {
  const std::string path = EntryPath(name);
  if (path.empty()) return false;
  // The folder is standard but often missing; the config folder is not made here.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!IsDirectory(folder)) CreateDirectoryOne(folder);
  DesktopEntry entry;
  entry.name = name;
  entry.program = program;
  entry.argument = argument;
  return WriteDesktopEntry(path, entry);
}

bool UnregisterAutostart(const std::string& name) {
  const std::string path = EntryPath(name);
  return !path.empty() && (!PathExists(path) || DeleteFileAt(path));
}

bool AutostartCommand(const std::string& name, std::string* command) {
  DesktopEntry entry;
  if (!ReadDesktopEntry(EntryPath(name), &entry)) return false;
  *command = "\"" + entry.program + "\"";
  if (!entry.argument.empty()) *command += " " + entry.argument;
  return true;
}

}  // namespace platform
