// A fresh set of the user's folders for one test, so that settings,
// shortcuts and registrations land in a temporary folder and nothing leaks
// between tests or into the user's own. Windows: the shell's AppData,
// Personal (documents), Desktop and Programs folders are redirected through
// the current user's "User Shell Folders" key and put back afterwards.
// POSIX: HOME points to a temporary folder with an XDG user-dirs file, the
// XDG variables unset (so the defaults under HOME apply), all put back
// afterwards. The folder names hold Chinese and spaces, as players' do.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

class TestUserFolders {
 public:
  TestUserFolders();
  ~TestUserFolders();
  TestUserFolders(const TestUserFolders&) = delete;
  TestUserFolders& operator=(const TestUserFolders&) = delete;

  // Native paths, without a trailing separator; each exists.
  const std::string& appData() const { return appData_; }
  const std::string& documents() const { return documents_; }
  const std::string& desktop() const { return desktop_; }
  const std::string& programs() const { return programs_; }
  // A scratch folder beside them (native path).
  std::string Scratch(const std::string& name) const;

  // Machine-wide registrations (Windows keeps them outside the user's
  // folders): removed now and again when the test ends.
  void ForgetMachineKey(const std::string& key);
  void ForgetAutostart(const std::string& name);

 private:
  struct Saved {
    std::string name;
    bool present = false;
    std::string value;
    bool expandable = false;
  };
  void Redirect(const std::string& name, const std::string& path);
  void Restore();
  void Forget();

  TempDir root_;
  std::string appData_, documents_, desktop_, programs_;
  std::vector<Saved> saved_;
  std::vector<std::string> machineKeys_;
  std::vector<std::string> autostarts_;
};

// A path with the platform's separators.
std::string Native(std::string path);

}  // namespace testing_support
