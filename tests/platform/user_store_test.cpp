// The user's folders, the registry-like store and shortcuts, on the real
// system (the registry and the shell under Wine; XDG files on POSIX), in a
// fresh set of user folders per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/disk.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_link.h"
#include "platform/known_folders.h"
#include "support/temp_dir.h"
#include "support/user_folders.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TestUserFolders;

TEST(UserStore, SpecialFoldersAreTheUsersCurrentOnes) {
  TestUserFolders folders;
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::AppData), folders.appData());
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), folders.documents());
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), folders.desktop());
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Programs), folders.programs());
}

#ifndef _WIN32
TEST(UserStore, XdgVariablesComeBeforeUserDirsAndDefaults) {
  TestUserFolders folders;
  const std::string home = std::getenv("HOME");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::AppData), home + "/.config");
  ::setenv("XDG_CONFIG_HOME", "/etc/xdg-test/", 1);
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::AppData), "/etc/xdg-test");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Programs), "/srv/data/applications");
  ::setenv("XDG_DESKTOP_DIR", "/srv/desk", 1);
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), "/srv/desk");
  // No user-dirs file (the config folder moved): the defaults.
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Documents), home);
  ::unsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), home + "/Desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DATA_HOME");
}
#endif

TEST(UserStore, VolumeRootOfAPath) {
#ifdef _WIN32
  EXPECT_EQ(VolumeRoot("D:\\Quorvex\\Tarvo"), "D:\\");
  EXPECT_EQ(VolumeRoot("D:\\x"), "D:\\");
  EXPECT_EQ(VolumeRoot("D:\\"), "");
  EXPECT_EQ(DefaultDownloadDrive(), "D:\\");
#else
  testing_support::TempDir dir;
  const std::string root = VolumeRoot(dir.path());
  ASSERT_FALSE(root.empty());
  EXPECT_TRUE(IsDirectory(root));
  EXPECT_EQ(dir.path().compare(0, root.size(), root), 0);
  EXPECT_EQ(VolumeRoot(dir / "not/there/yet"), root);
  EXPECT_EQ(VolumeRoot("/"), "/");
  EXPECT_EQ(VolumeRoot("relative/path"), "");
  EXPECT_EQ(DefaultDownloadDrive(), "");
#endif
  EXPECT_EQ(VolumeRoot(""), "");
}

TEST(UserStore, RegistryKeepsNamedValuesInOrder) {
  TestUserFolders folders;
  const std::string path = "Software\\TarvoTest\\Store";
  DeleteRegistryTree(RegistryRoot::CurrentUser, "Software\\TarvoTest");
  RegistryKey key;
  EXPECT_FALSE(key.Open(RegistryRoot::CurrentUser, path, false));
  ASSERT_TRUE(key.Create(RegistryRoot::CurrentUser, path));
  EXPECT_TRUE(key.SetString("Name", "天涯 Tarvo"));
  EXPECT_TRUE(key.SetDword("Size", 4294967295u));
  EXPECT_TRUE(key.SetString("Empty", ""));
  EXPECT_TRUE(key.SetString("name", "replaced"));  // names ignore case; the place stays
  std::string text;
  uint32_t number = 0;
  EXPECT_TRUE(key.GetString("NAME", &text));
  EXPECT_EQ(text, "replaced");
  EXPECT_TRUE(key.GetDword("Size", &number));
  EXPECT_EQ(number, 4294967295u);
  EXPECT_TRUE(key.GetString("Empty", &text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(key.GetString("Size", &text));  // a number is not a string
  EXPECT_FALSE(key.GetDword("Name", &number));
  std::vector<std::string> names = key.ValueNames();
  std::sort(names.begin(), names.end());  // the order is the store's
  EXPECT_EQ(names, (std::vector<std::string>{"Empty", "Name", "Size"}));
  EXPECT_TRUE(key.DeleteValue("Size"));
  EXPECT_TRUE(key.DeleteValue("Size"));
  EXPECT_FALSE(key.GetDword("Size", &number));

  RegistryKey sub;
  ASSERT_TRUE(sub.Create(RegistryRoot::CurrentUser, path + "\\Sub"));
  EXPECT_TRUE(sub.SetString("x", "y"));
  sub.Close();
  key.Close();
  RegistryKey reopened;
  ASSERT_TRUE(reopened.Open(RegistryRoot::CurrentUser, "software\\tarvotest\\STORE", false));
  EXPECT_TRUE(reopened.GetString("Name", &text));
  reopened.Close();
  EXPECT_TRUE(DeleteRegistryTree(RegistryRoot::CurrentUser, "Software\\TarvoTest"));
  EXPECT_FALSE(reopened.Open(RegistryRoot::CurrentUser, path, false));
  EXPECT_FALSE(reopened.Open(RegistryRoot::CurrentUser, path + "\\Sub", false));
}

TEST(UserStore, ShortcutsRoundTripAwkwardPaths) {
  TestUserFolders folders;
  const std::string dir = testing_support::Native(folders.Scratch("Program Files/天涯 明月 (x86)"));
  const char sep = NativeSeparator();
  const std::vector<ShellLinkFields> cases = {
      {dir + sep + "Launcher.exe", dir, dir + sep + "logo.ico"},
      {dir + sep + "Launcher.exe", "", ""},
#ifndef _WIN32
      // What a desktop entry must escape.
      {"/opt/a \"b\" `c` $HOME 100% d\\e/Launcher", " leading space", "/icons/x\ty.png"},
#endif
  };
  for (const ShellLinkFields& c : cases) {
    const std::string link = folders.desktop() + sep + "Tarvo 游戏" + ShellLinkExtension();
    ASSERT_EQ(SaveShellLink(c, link), kShellOk) << c.target;
    ShellLinkFields back;
    ASSERT_TRUE(LoadShellLink(link, &back)) << c.target;
    EXPECT_EQ(back.target, c.target);
    EXPECT_EQ(back.workingDirectory, c.workingDirectory);
    EXPECT_EQ(back.iconPath, c.iconPath);
  }
  EXPECT_EQ(SaveShellLink(cases[0], folders.desktop() + sep + "missing" + sep + "x" + ShellLinkExtension()),
            kShellPathNotFound);
  ShellLinkFields none;
  EXPECT_FALSE(LoadShellLink(folders.desktop() + sep + "none" + ShellLinkExtension(), &none));
}

#ifndef _WIN32
TEST(UserStore, DesktopEntryTextFollowsTheFormat) {
  TestUserFolders folders;
  const std::string link = folders.desktop() + "/Tarvo.desktop";
  ASSERT_EQ(SaveShellLink({"/opt/a \"b\" $x 5% c\\d/Launcher.exe", "/opt/a", "/opt/a/logo.ico"}, link), kShellOk);
  EXPECT_EQ(ReadFile(link),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tarvo\n"
            "Exec=\"/opt/a \\\\\"b\\\\\" \\\\$x 5%% c\\\\\\\\d/Launcher.exe\"\n"
            "Path=/opt/a\n"
            "Icon=/opt/a/logo.ico\n"
            "Terminal=false\n");
}
#endif

}  // namespace
}  // namespace platform
