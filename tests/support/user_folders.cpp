/*
 * Gives each test its own user folders inside a temporary directory and undoes every change when
 * the object is destroyed. The constructor builds native paths under root_, creates each folder
 * with MakeFolders, then points the platform at them through Redirect. Redirect records the
 * earlier value in saved_ before overwriting it. On Windows it writes values in the current user's
 * shell folders key; elsewhere it sets environment variables, and a user-dirs file goes into the
 * config folder. The destructor runs Forget, which repeats the recorded removals of machine keys
 * and autostart entries, then Restore, which puts each saved value back.
 */
#include "support/user_folders.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/autostart.h"
#include "platform/directories.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace testing_support {

namespace {

// Creates each missing folder along path, shortest prefix first, and throws only if the whole path
// still is no folder afterwards, because CreateDirectoryOne's result is not checked.
void MakeFolders(const std::string& path) {
  const char separator = platform::NativeSeparator();
  // The search starts at index 3, past a drive root: for "C:\a\b" the prefixes tried are "C:\a",
  // then the whole path once find returns npos.
  for (size_t at = path.find(separator, 3);; at = path.find(separator, at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (!platform::IsDirectory(prefix)) platform::CreateDirectoryOne(prefix);
    if (at == std::string::npos) break;
  }
  if (!platform::IsDirectory(path)) throw std::runtime_error("cannot create " + path);
}

#ifdef _WIN32
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
#endif

}  // namespace

// Both separators become the native one, so on Windows "a/b\c" gives "a\b\c".
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/' || c == '\\') c = platform::NativeSeparator();
  return path;
}

TestUserFolders::TestUserFolders() {
  const std::string home = Native(root_ / "home 家");
#ifdef _WIN32
  appData_ = home + "\\AppData\\Roaming";
  documents_ = home + "\\文档 Documents";
  desktop_ = home + "\\桌面";
  programs_ = home + "\\开始 菜单\\Programs";
  // The folders exist before any redirection names them.
  for (const std::string* folder : {&appData_, &documents_, &desktop_, &programs_}) MakeFolders(*folder);
  Redirect("AppData", appData_);
  Redirect("Personal", documents_);
  Redirect("Desktop", desktop_);
  Redirect("Programs", programs_);
#else
  appData_ = home + "/.config";
  documents_ = home + "/文档 Documents";
  desktop_ = home + "/桌面";
  programs_ = home + "/.local/share/applications";
  for (const std::string* folder : {&appData_, &documents_, &desktop_, &programs_}) MakeFolders(*folder);
  Redirect("HOME", home);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR"})
    Redirect(name, "");
  // The file sits in the config folder and names the desktop and documents folders relative to
  // $HOME, matching the folders made above.
  WriteFile(appData_ + "/user-dirs.dirs",
            "# written by the test\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档 Documents\"\n");
#endif
}

// Forget runs before Restore, while the test's redirections are still in place.
TestUserFolders::~TestUserFolders() {
  Forget();
  Restore();
}

std::string TestUserFolders::Scratch(const std::string& name) const {
  const std::string path = Native(root_ / name);
  MakeFolders(path);
  return path;
}

#ifdef _WIN32

// The key is opened for writing. The old value is saved before SetString, so Restore puts it back
// even when the redirection fails and throws.
void TestUserFolders::Redirect(const std::string& name, const std::string& path) {
  platform::RegistryKey key;
  if (!key.Open(platform::RegistryRoot::CurrentUser, kShellFolders, true))
    throw std::runtime_error("cannot open the user's shell folders");
  Saved saved;
  saved.name = name;
  // present tells Restore whether to write the value back or delete it; expandable keeps its value
  // type.
  saved.present = key.GetString(name, &saved.value, &saved.expandable);
  saved_.push_back(saved);
  if (!key.SetString(name, path)) throw std::runtime_error("cannot redirect " + name);
}

void TestUserFolders::Restore() {
  platform::RegistryKey key;
  // Gives up without throwing, since Restore runs in the destructor.
  if (!key.Open(platform::RegistryRoot::CurrentUser, kShellFolders, true)) return;
  for (const Saved& saved : saved_) {
    if (saved.present)
      key.SetString(saved.name, saved.value, saved.expandable);
    else
      key.DeleteValue(saved.name);
  }
}

// Deletes the key now and records it so Forget deletes it again at teardown.
void TestUserFolders::ForgetMachineKey(const std::string& key) {
  platform::DeleteRegistryTree(platform::RegistryRoot::LocalMachine, key);
  machineKeys_.push_back(key);
}

void TestUserFolders::ForgetAutostart(const std::string& name) {
  platform::UnregisterAutostart(name);
  autostarts_.push_back(name);
}

#else

void TestUserFolders::Redirect(const std::string& name, const std::string& value) {
  Saved saved;
  saved.name = name;
  const char* old = std::getenv(name.c_str());
  // A null result means unset, kept apart from a variable set to an empty string.
  saved.present = old != nullptr;
  saved.value = old ? old : "";
  saved_.push_back(saved);
  platform::SetEnvironmentValue(name, value);
}

void TestUserFolders::Restore() {
  for (const Saved& saved : saved_) {
    if (saved.present)
      platform::SetEnvironmentValue(saved.name, saved.value);
    else
      platform::SetEnvironmentValue(saved.name, "");
  }
}

// Everything lives under the temporary HOME already.
void TestUserFolders::ForgetMachineKey(const std::string& key) { machineKeys_.push_back(key); }
void TestUserFolders::ForgetAutostart(const std::string& name) { autostarts_.push_back(name); }

#endif

void TestUserFolders::Forget() {
  // Runs on every platform, even where ForgetMachineKey only records the key.
  for (const std::string& key : machineKeys_) platform::DeleteRegistryTree(platform::RegistryRoot::LocalMachine, key);
  for (const std::string& name : autostarts_) platform::UnregisterAutostart(name);
}

}  // namespace testing_support
