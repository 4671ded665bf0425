// The user's folders on POSIX, after the XDG base-directory and user-dirs
// conventions: environment variables first, then ~/.config/user-dirs.dirs
// (lines such as XDG_DESKTOP_DIR="$HOME/Desktop"), then the usual defaults.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/known_folders.h"

namespace platform {

namespace {

// Unset and set-but-empty variables both come back as "", so callers treat the two alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// HOME wins; the password entry of the real user id is asked only when HOME is unset or empty, and
// the result is "" when neither gives a folder.
std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (home.empty()) {
    if (const struct passwd* user = ::getpwuid(::getuid())) home = user->pw_dir ? user->pw_dir : "";
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// The XDG base directories take only absolute paths; anything else means
// the default.
std::string BaseFolder(const char* variable, const std::string& fallback) {
  std::string dir = Environment(variable);
  if (dir.empty() || dir[0] != '/') {
    const std::string home = HomeFolder();
    // For example XDG_CONFIG_HOME="cfg" or unset gives "$HOME/.config"; with no home at all the
    // result is "", which callers take as no folder.
    return home.empty() ? std::string() : home + "/" + fallback;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A user folder from user-dirs.dirs: "$HOME/..." or an absolute path.
std::string UserDirFromFile(const std::string& variable) {
  const std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
  if (config.empty()) return std::string();
  std::ifstream in(config + "/user-dirs.dirs");
  const std::string prefix = variable + "=\"";
  // Only the first line that starts with the variable's name, an equals sign and a quote counts; a
  // missing file ends the loop at once and gives "".
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t close = line.find('"', prefix.size());
    if (close == std::string::npos) return std::string();
    std::string value = line.substr(prefix.size(), close - prefix.size());
    // "$HOME/Desktop" becomes the home folder plus "/Desktop"; nothing else in the value is
    // expanded.
    if (value.compare(0, 5, "$HOME") == 0) value = HomeFolder() + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : std::string();
  }
  return std::string();
}

std::string UserDir(const char* variable, const std::string& fallback) {
  std::string dir = Environment(variable);
  // A relative value in the environment is passed over just like an unset one.
  if (dir.empty() || dir[0] != '/') dir = UserDirFromFile(variable);
  if (dir.empty()) {
    const std::string home = HomeFolder();
    // An empty fallback means the home folder itself, which is where Documents ends up.
    dir = fallback.empty() || home.empty() ? home : home + "/" + fallback;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::string SpecialFolderPath(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::AppData:
      return BaseFolder("XDG_CONFIG_HOME", ".config");
    case SpecialFolder::Documents:
      return UserDir("XDG_DOCUMENTS_DIR", "");
    case SpecialFolder::Desktop:
      return UserDir("XDG_DESKTOP_DIR", "Desktop");
    case SpecialFolder::Programs: {
      const std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
      // Keeps "" as "", so no path is built on a missing home.
      return data.empty() ? data : data + "/applications";
    }
  }
  return std::string();
}

}  // namespace platform
