// Session start-up on Windows: the machine's Run key.
#include "platform/autostart.h"
#include "platform/registry.h"

namespace platform {

namespace {

// Each value under this Run key is named by the caller's name, and its text is the command line to
// start with the session.
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

// The program path is quoted so that a path with spaces stays one word, and the argument follows
// after one space: program C:\A B\x.exe with argument /min gives "C:\A B\x.exe" /min, quotes
// included.
bool RegisterAutostart(const std::string& name, const std::string& program, const std::string& argument) {
  RegistryKey run;
  if (!run.Open(RegistryRoot::LocalMachine, kRunKey, true)) return false;
  std::string command = "\"" + program + "\"";
  if (!argument.empty()) command += " " + argument;
  return run.SetString(name, command);
}

// Also true when no such value existed; false only when the key cannot be opened for writing or
// the delete fails.
bool UnregisterAutostart(const std::string& name) {
  RegistryKey run;
  return run.Open(RegistryRoot::LocalMachine, kRunKey, true) && run.DeleteValue(name);
}

bool AutostartCommand(const std::string& name, std::string* command) {
  RegistryKey run;
  // False as well when the value is present but is not a string.
  return run.Open(RegistryRoot::LocalMachine, kRunKey, false) && run.GetString(name, command);
}

}  // namespace platform
