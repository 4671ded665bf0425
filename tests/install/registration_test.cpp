// Registration and shortcuts on the real registry and shell (Windows, under
// Wine) or the XDG files and the POSIX store, in a fresh set of user
// folders per test. Every shortcut is read back through the system.
#include "install/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_link.h"
#include "support/file_utils.h"
#include "support/user_folders.h"

namespace VodoZorezire {
namespace {

using platform::ShellLinkFields;
using testing_support::TestUserFolders;

// kSep is the separator the registration code puts between folder and file, and kLink is the
// extension each shortcut name ends in, so every expected path below is built the same way the
// code builds it.
const char kSep = platform::NativeSeparator();
const std::string kLink = platform::ShellLinkExtension();

class RegistrationTest : public testing::Test {
 protected:
  // Both machine keys are forgotten before each test, so an install or uninstall value written by
  // an earlier test cannot satisfy an expectation here.
  RegistrationTest() {
    folders_.ForgetMachineKey(kInstallKey);
    folders_.ForgetMachineKey(kUninstallKey);
  }

  // The link at path must start dir's program, in dir, with dir's icon.
  void ExpectLink(const std::string& path, const std::string& dir, const std::string& program) {
    ShellLinkFields link;
    // An ASSERT failure returns only from this helper and the calling test goes on; streaming the
    // path names the shortcut that failed.
    ASSERT_TRUE(platform::LoadShellLink(path, &link)) << path;
    // The expected target is dir, one separator, then the program, with no trimming, so a dir that
    // already ends in a separator expects two.
    EXPECT_EQ(link.target, dir + kSep + program) << path;
    EXPECT_EQ(link.workingDirectory, dir) << path;
    EXPECT_EQ(link.iconPath, dir + kSep + "logo.ico") << path;
  }

  TestUserFolders folders_;
};

TEST_F(RegistrationTest, CreateShellLinkChecksItsArguments) {
  const std::string link = folders_.desktop() + kSep + "a" + kLink;
  // Each failing case makes one argument null or empty: target and link must be non-empty, while
  // dir and icon may be empty but not null.
  const struct {
    const char* target;
    const char* link;
    const char* dir;
    const char* icon;
    platform::ShellResult result;
  } cases[] = {
      {nullptr, link.c_str(), "", "", platform::kShellInvalidArgument},
      {"", link.c_str(), "", "", platform::kShellInvalidArgument},
      {"x.exe", nullptr, "", "", platform::kShellInvalidArgument},
      {"x.exe", "", "", "", platform::kShellInvalidArgument},
      {"x.exe", link.c_str(), nullptr, "", platform::kShellInvalidArgument},
      {"x.exe", link.c_str(), "", nullptr, platform::kShellInvalidArgument},
      {"x.exe", link.c_str(), "", "", platform::kShellOk},  // no working folder, no icon
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CreateShellLink(c.target, c.link, c.dir, c.icon), c.result);
    // The only successful case comes last, so for every earlier case the link file must still be
    // absent, which shows a rejected call leaves nothing behind.
    EXPECT_EQ(platform::PathExists(link), c.result == platform::kShellOk);
  }
  // The missing folder is not created for the link, so the call fails and no file appears.
  const std::string nowhere = folders_.desktop() + kSep + "missing" + kSep + "a" + kLink;
  EXPECT_NE(CreateShellLink("x.exe", nowhere.c_str(), "", ""), platform::kShellOk);
  EXPECT_FALSE(platform::PathExists(nowhere));
}

TEST_F(RegistrationTest, UninstallEntryNamesTheGameAndWhereItLives) {
  const std::string dir = folders_.Scratch("Program Files/天涯 Tarvo");
  // 5 MiB plus one byte, which should be stored as 5121 kilobytes.
  RegisterUninstall(dir, 5 * 1024 * 1024 + 1);

  platform::RegistryKey install;
  ASSERT_TRUE(install.Open(platform::RegistryRoot::LocalMachine, kInstallKey, false));
  std::string text;
  EXPECT_TRUE(install.GetString("Install_Dir", &text));
  EXPECT_EQ(text, dir);

  platform::RegistryKey entry;
  ASSERT_TRUE(entry.Open(platform::RegistryRoot::LocalMachine, kUninstallKey, false));
  // Value names are paired by position with the texts below them.
  const std::vector<std::string> strings = {"DisplayName",  "UninstallString", "DisplayIcon",    "DisplayVersion",
                                            "URLInfoAbout", "Publisher",       "InstallLocation"};
  const std::vector<std::string> texts = {"Tarvo", dir + kSep + "uninst.exe",    dir + kSep + "Launcher.exe",
                                          "1.0",   "https://www.tarvo.example/", "Quorvex, Inc.",
                                          dir};
  for (size_t i = 0; i < strings.size(); ++i) {
    EXPECT_TRUE(entry.GetString(strings[i], &text)) << strings[i];
    EXPECT_EQ(text, texts[i]) << strings[i];
  }
  uint32_t number = 0;
  EXPECT_TRUE(entry.GetDword("EstimatedSize", &number));
  EXPECT_EQ(number, 5u * 1024 + 1);  // kilobytes, rounded up
  for (const char* flag : {"NoModify", "NoRepair"}) {
    EXPECT_TRUE(entry.GetDword(flag, &number)) << flag;
    EXPECT_EQ(number, 1u) << flag;
  }
  // Nothing else; the order of the names is the store's.
  std::vector<std::string> all = strings, names = entry.ValueNames();
  all.insert(all.end(), {"EstimatedSize", "NoModify", "NoRepair"});
  std::sort(all.begin(), all.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, all);
}

TEST_F(RegistrationTest, AFolderEndingInASeparatorGivesDoubledSeparators) {
  // A trailing separator on the folder is kept, so UninstallString gets two separators before
  // uninst.exe.
  const std::string dir = folders_.Scratch("game") + kSep;
  RegisterUninstall(dir, 0);
  platform::RegistryKey entry;
  ASSERT_TRUE(entry.Open(platform::RegistryRoot::LocalMachine, kUninstallKey, false));
  std::string text;
  ASSERT_TRUE(entry.GetString("UninstallString", &text));
  EXPECT_EQ(text, dir + kSep + "uninst.exe");
}

TEST_F(RegistrationTest, CompletionStepMakesEveryShortcutTheDesktopOneOnlyWhenWanted) {
  const std::string dir = folders_.Scratch("游戏 Tarvo");
  const std::string desktopLink = folders_.desktop() + kSep + "Tarvo" + kLink;
  const std::string startMenu = folders_.programs() + kSep + "Tarvo";
  EXPECT_EQ(DesktopShortcutPath(), desktopLink);
  EXPECT_EQ(StartMenuFolder(), startMenu);
  // The pass without a desktop shortcut runs first in the same folders, and the second pass
  // registers again over what the first one left.
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted ? "desktop shortcut wanted" : "no desktop shortcut");
    RegisterInstallation(dir, 1024, wanted);
    EXPECT_EQ(platform::PathExists(desktopLink), wanted);
    if (wanted) ExpectLink(desktopLink, dir, "Launcher.exe");
    ExpectLink(startMenu + kSep + "Tarvo" + kLink, dir, "Launcher.exe");
    ExpectLink(startMenu + kSep + "Uninstall" + kLink, dir, "uninst.exe");
    platform::RegistryKey entry;
    // The uninstall key exists after each pass, whichever the desktop choice.
    EXPECT_TRUE(entry.Open(platform::RegistryRoot::LocalMachine, kUninstallKey, false));
  }
}

// Without a desktop folder the rest is registered and the caller learns
// that no desktop shortcut was made; none wanted is no failure.
TEST_F(RegistrationTest, CompletionStepReportsTheDesktopShortcutItCouldNotMake) {
  const std::string dir = folders_.Scratch("Tarvo");
  const std::string desktopLink = folders_.desktop() + kSep + "Tarvo" + kLink;
  EXPECT_EQ(RegisterInstallation(dir, 0, true), platform::kShellOk);
  ExpectLink(desktopLink, dir, "Launcher.exe");
  // The link is deleted first so the desktop folder is empty when it is removed.
  ASSERT_TRUE(platform::DeleteFileAt(desktopLink));
  ASSERT_TRUE(platform::RemoveDirectoryAt(folders_.desktop()));

  // With a desktop shortcut wanted but no desktop folder, both calls report failure and neither
  // recreates the folder.
  EXPECT_NE(RegisterInstallation(dir, 0, true), platform::kShellOk);
  EXPECT_NE(CreateDesktopShortcut(dir), platform::kShellOk);
  EXPECT_FALSE(platform::PathExists(folders_.desktop()));
  // The Start menu shortcut is still made when the desktop one fails.
  ExpectLink(StartMenuFolder() + kSep + "Tarvo" + kLink, dir, "Launcher.exe");
  EXPECT_EQ(RegisterInstallation(dir, 0, false), platform::kShellOk);
}

TEST_F(RegistrationTest, PinnedShortcutOnlyWhereThePinnedFolderExists) {
  const std::string dir = folders_.Scratch("Tarvo");
  const std::string pinned =
      testing_support::Native(folders_.appData() + "/Microsoft/Internet Explorer/Quick Launch/User Pinned/StartMenu");
  EXPECT_EQ(PinnedShortcutPath(), pinned + kSep + "Tarvo" + kLink);
  // Before the pinned folder exists the call creates neither the folder nor a shortcut.
  CreatePinnedShortcut(dir);  // nothing made, nothing reported
  EXPECT_FALSE(platform::PathExists(pinned));
  // The trailing separator makes the pinned folder itself a parent that gets created.
  CreateParentDirectories(pinned + kSep);
  CreatePinnedShortcut(dir);
  ExpectLink(pinned + kSep + "Tarvo" + kLink, dir, "Launcher.exe");
}

TEST_F(RegistrationTest, ContinueShortcutMadeTwiceIsOneAndCompletionRemovesIt) {
  const std::string link = folders_.desktop() + kSep + "继续下载Tarvo" + kLink;
  EXPECT_EQ(ContinueShortcutPath(), link);
  CreateContinueShortcut();
  // The listing below shows the second call replaces the first link instead of adding another
  // file.
  CreateContinueShortcut();
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(folders_.desktop(), &names));
  EXPECT_EQ(names, std::vector<std::string>{"继续下载Tarvo" + kLink});
  ShellLinkFields fields;
  ASSERT_TRUE(platform::LoadShellLink(link, &fields));
  // The shortcut starts the running program itself, with no working folder and no icon.
  EXPECT_EQ(fields.target, platform::RunningProgramPath());
  EXPECT_EQ(fields.workingDirectory, "");
  EXPECT_EQ(fields.iconPath, "");

  // Completing the installation deletes the continue shortcut, and deleting it again when absent
  // is harmless.
  RegisterInstallation(folders_.Scratch("Tarvo"), 0, false);
  EXPECT_FALSE(platform::PathExists(link));
  DeleteContinueShortcut();  // already gone: fine
}

}  // namespace
}  // namespace VodoZorezire
