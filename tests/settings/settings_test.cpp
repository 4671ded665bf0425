// The main window's settings against real files and the real registry (or
// the XDG files), in a fresh set of user folders per test.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/res_strings.h"
#include "platform/autostart.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/user_folders.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::TestUserFolders;
using testing_support::WriteFile;

// Matches the string table's save-path prompt. m_targetDir holds this text whenever no folder can
// be proposed.
const std::string kChoose = "请选择保存路径";
const char kSep = platform::NativeSeparator();

class SettingsTest : public testing::Test {
 protected:
  // Clears any autostart entry under the downloader's name, so AutostartCommand results depend
  // only on the current test.
  void SetUp() override { folders_.ForgetAutostart(GetResString(strings::kDownloaderName)); }

  // Settings whose free-space figure the test decides, recording each
  // volume asked about.
  CDialogSettings Steered(double freeGB) {
    // The free-space lambda replaces the real measurement. It returns the chosen figure and
    // records each root asked about, so the 35 GB rule can be driven either way on any disk.
    CDialogSettings settings;
    settings.m_freeSpaceGB = [this, freeGB](const std::string& root) {
      asked_.push_back(root);
      return freeGB;
    };
    return settings;
  }

  std::string SettingsPath() const {
    return folders_.appData() + kSep + "Quorvex" + kSep + "vorsek" + kSep + "r2uziridaz" + kSep + "tarvo_full";
  }

  TestUserFolders folders_;
  std::vector<std::string> asked_;
};

TEST_F(SettingsTest, SettingsFileLivesInApplicationDataAndItsFoldersAreMade) {
  EXPECT_EQ(GetSettingsFilePath(), SettingsPath());
  EXPECT_TRUE(platform::IsDirectory(folders_.appData() + kSep + "Quorvex" + kSep + "vorsek" + kSep + "r2uziridaz"));
  EXPECT_FALSE(platform::PathExists(SettingsPath()));
  EXPECT_EQ(GetSettingsFilePath(), SettingsPath());  // existing folders are fine
}

// If the default drive exists, the proposed folder is Quorvex/Tarvo on it; otherwise it is Tarvo
// under Documents. A figure of exactly 35.0 passes and 34.9 does not; in that case the prompt is
// proposed instead.
TEST_F(SettingsTest, WithoutAFileTheDefaultFolderFollowsTheDriveAndTheSpaceRule) {
  const std::string drive = folders_.Scratch("drive D") + kSep;
  const std::string onDrive = drive + "Quorvex" + kSep + "Tarvo";
  const std::string inDocuments = folders_.documents() + kSep + "Tarvo";
  const std::string noDrive = drive + "missing" + kSep;
  const struct {
    const char* what;
    std::string drive;
    double freeGB;
    std::string target;
    std::string measured;  // the folder whose volume counts
  } cases[] = {
      {"drive, room", drive, 35.0, onDrive, drive + "Quorvex"},
      {"drive, no room", drive, 34.9, kChoose, drive + "Quorvex"},
      {"no drive, room", noDrive, 120.5, inDocuments, folders_.documents()},
      {"no drive, no room", noDrive, 3, kChoose, folders_.documents()},
      {"no drive letters", "", 40, inDocuments, folders_.documents()},
  };
  for (const auto& c : cases) {
    CDialogSettings settings = Steered(c.freeGB);
    settings.m_defaultDrive = c.drive;
    // Cleared per case, so front() is this load's first query.
    asked_.clear();
    settings.LoadSettings();
    EXPECT_EQ(settings.m_targetDir, c.target) << c.what;
    ASSERT_FALSE(asked_.empty()) << c.what;
    // The first query is for the root of the folder the proposal would live in, as GetDriveRoot
    // gives it.
    EXPECT_EQ(asked_.front(), GetDriveRoot(c.measured)) << c.what;
    if (c.target == kChoose) {
      EXPECT_EQ(settings.m_freeSpaceText, "") << c.what;  // the dialog keeps its text
    } else {
      char line[128];
      // One decimal place: 35.0 gives "35.0", 120.5 gives "120.5" and 40 gives "40.0".
      std::snprintf(line, sizeof line, "可用空间：%.1fGB   需要空间：35GB ", c.freeGB);
      EXPECT_EQ(settings.m_freeSpaceText, line) << c.what;
    }
  }
  // The Quorvex folder is made on the drive even when the space rule then refuses it. A missing
  // drive path is never created.
  EXPECT_TRUE(platform::IsDirectory(drive + "Quorvex"));  // made on the drive even when it has no room
  EXPECT_FALSE(platform::PathExists(drive + "missing"));
}

TEST_F(SettingsTest, FileValuesAreTakenKeyByKeyWithDefaultsForTheRest) {
  const std::string dir = folders_.Scratch("游戏 目录");
  // Called first so the settings folders exist before the file is written into them.
  GetSettingsFilePath();
  WriteFile(SettingsPath(), "[Setting]\r\nTargetDir = " + dir +
                                "\r\nUploadSpeed = fast\r\nEnableAutoRun = 2\r\nDownloadSpeed = 999999\r\n"
                                "EnableDownloadSpeed = 1\r\nbCreateShortcut = 0\r\n");
  CDialogSettings settings = Steered(50);
  settings.LoadSettings();
  EXPECT_EQ(settings.m_targetDir, dir);
  EXPECT_EQ(settings.m_freeSpaceText, "可用空间：50.0GB   需要空间：35GB ");
  EXPECT_EQ(settings.m_setting.UploadSpeed, 4096u);  // entry 108
  // "2" is not a valid bool, so EnableAutoRun keeps its default of off, just as "fast" leaves
  // UploadSpeed at its default.
  EXPECT_FALSE(settings.m_setting.EnableAutoRun);
  EXPECT_EQ(settings.m_setting.DownloadSpeed, 999999u);  // out of the dialog's range, kept
  EXPECT_TRUE(settings.m_setting.EnableDownloadSpeed);
  EXPECT_FALSE(settings.m_setting.bCreateShortcut);
  EXPECT_TRUE(settings.m_setting.bCreateStartMenu);
  // The limit is the stored figure times 1024: 999999 * 1024 = 1023998976.
  EXPECT_EQ(DownloadSpeedLimit(settings.m_setting), 999999ull * 1024);
}

TEST_F(SettingsTest, ABrokenThirdLineKeepsTheFirstTwo) {
  const std::string dir = folders_.Scratch("kept");
  GetSettingsFilePath();
  // Loading stops at the broken third line, so EnableAutoRun after it never applies and
  // DownloadSpeed keeps its default.
  WriteFile(SettingsPath(), "[Setting]\r\nTargetDir = " + dir + "\r\nthird line\r\nEnableAutoRun = 1\r\n");
  CDialogSettings settings = Steered(50);
  settings.LoadSettings();
  EXPECT_EQ(settings.m_targetDir, dir);
  EXPECT_FALSE(settings.m_setting.EnableAutoRun);
  EXPECT_EQ(settings.m_setting.DownloadSpeed, 100000u);  // entry 107
}

TEST_F(SettingsTest, AFolderWithoutAnExistingRootBecomesThePrompt) {
#ifdef _WIN32
  const std::string elsewhere = "Q:\\nowhere\\Tarvo";  // no such drive
#else
  const std::string elsewhere = "relative/Tarvo";
#endif
  // An empty value, a folder whose root does not exist, and the stored prompt text all give the
  // prompt and an empty free-space text.
  for (const std::string& stored : {std::string(), elsewhere, kChoose}) {
    GetSettingsFilePath();
    WriteFile(SettingsPath(), "[Setting]\r\nTargetDir = " + stored + "\r\n");
    CDialogSettings settings = Steered(50);
    settings.LoadSettings();
    EXPECT_EQ(settings.m_targetDir, kChoose) << stored;
    EXPECT_EQ(settings.m_freeSpaceText, "") << stored;
  }
}

TEST_F(SettingsTest, AFolderWrittenInCodePage936ByAnOlderVersionLoads) {
  const std::string dir = folders_.Scratch("游戏/天涯 明月");
  // The assertions make sure the conversion produced different, non-empty bytes, so the load
  // really has to decode code page 936.
  const std::string cp936 = platform::Utf8ToCp936(platform::ActiveToUtf8(dir));
  ASSERT_FALSE(cp936.empty());
  ASSERT_NE(cp936, dir);
  GetSettingsFilePath();
  WriteFile(SettingsPath(), "[Setting]\r\nTargetDir = " + cp936 + "\r\n");
  CDialogSettings settings = Steered(50);
  settings.LoadSettings();
  EXPECT_EQ(settings.m_targetDir, dir);
}

TEST_F(SettingsTest, SaveWritesTheFixedLayoutAndLeavesOutWhatCannotBeWritten) {
  CDialogSettings settings;
  settings.m_targetDir = "D:\\Quorvex\\Tarvo";
  settings.SaveSettings();
  // Only the [Setting] section is written, with keys in bytewise order, booleans as 0 or 1, and
  // the default speeds 100000 and 4096.
  EXPECT_EQ(ReadFile(SettingsPath()),
            "[Setting]\r\n"
            "DownloadSpeed = 100000\r\n"
            "EnableAutoRun = 0\r\n"
            "EnableDownloadSpeed = 0\r\n"
            "EnableUploadSpeed = 0\r\n"
            "TargetDir = D:\\Quorvex\\Tarvo\r\n"
            "UploadSpeed = 4096\r\n"
            "bCreateQuickLauncher = 1\r\n"
            "bCreateShortcut = 1\r\n"
            "bCreateStartMenu = 1\r\n"
            "\r\n");

  // A line feed cannot be written: the key is left out, and the next load
  // proposes the default again.
  settings.m_targetDir = folders_.Scratch("a") + "\nb";
  // Changed so the test can see the other keys are still saved when TargetDir is dropped.
  settings.m_setting.UploadSpeed = 77;
  settings.SaveSettings();
  EXPECT_EQ(ReadFile(SettingsPath()).find("TargetDir"), std::string::npos);
  CDialogSettings loaded = Steered(50);
  // No default drive, so the proposal falls back to Tarvo under Documents.
  loaded.m_defaultDrive = "";
  loaded.LoadSettings();
  EXPECT_EQ(loaded.m_targetDir, folders_.documents() + kSep + "Tarvo");
  EXPECT_EQ(loaded.m_setting.UploadSpeed, 77u);
}

// Each option away from its default, so an option saved under one key and
// read under another (or not at all) comes back as the default.
TEST_F(SettingsTest, EveryOptionAwayFromItsDefaultLoadsBackAsSaved) {
  CDialogSettings settings;
  settings.m_targetDir = folders_.Scratch("game");
  // A reference, so each change below goes straight into settings.m_setting.
  NetworkSetting& saved = settings.m_setting;
  saved.EnableUploadSpeed = true;
  saved.EnableDownloadSpeed = true;
  saved.EnableAutoRun = true;
  saved.bCreateShortcut = false;
  saved.bCreateQuickLauncher = false;
  saved.bCreateStartMenu = false;
  saved.UploadSpeed = 11;
  saved.DownloadSpeed = 22;
  settings.SaveSettings();

  CDialogSettings loaded = Steered(50);
  loaded.LoadSettings();
  const NetworkSetting& got = loaded.m_setting;
  EXPECT_EQ(loaded.m_targetDir, settings.m_targetDir);
  EXPECT_TRUE(got.EnableUploadSpeed);
  EXPECT_TRUE(got.EnableDownloadSpeed);
  EXPECT_TRUE(got.EnableAutoRun);
  EXPECT_FALSE(got.bCreateShortcut);
  EXPECT_FALSE(got.bCreateQuickLauncher);
  EXPECT_FALSE(got.bCreateStartMenu);
  EXPECT_EQ(got.UploadSpeed, 11u);
  EXPECT_EQ(got.DownloadSpeed, 22u);
}

// With the option off, RegisterAutoRun registers nothing. With it on, the command is the quoted
// running-program path followed by "autorun". Unregistering a second time, with nothing left, is
// harmless.
TEST_F(SettingsTest, AutoRunIsTheQuotedProgramPathWithItsArgument) {
  const std::string name = GetResString(strings::kDownloaderName);
  std::string command;
  CDialogSettings settings;
  settings.RegisterAutoRun();  // switched off: nothing
  EXPECT_FALSE(platform::AutostartCommand(name, &command));

  settings.m_setting.EnableAutoRun = true;
  settings.RegisterAutoRun();
  ASSERT_TRUE(platform::AutostartCommand(name, &command));
  EXPECT_EQ(command, "\"" + platform::RunningProgramPath() + "\" autorun");
#ifndef _WIN32
  // Outside Windows the entry is a .desktop file named after the downloader under
  // appData/autostart, and its Exec line holds the same command.
  const std::string entry = ReadFile(folders_.appData() + "/autostart/Tarvo下载器.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + platform::RunningProgramPath() + "\" autorun\n"), std::string::npos) << entry;
#endif

  settings.UnregisterAutoRun();
  EXPECT_FALSE(platform::AutostartCommand(name, &command));
  settings.UnregisterAutoRun();  // nothing left to delete: fine
}

}  // namespace
}  // namespace VodoZorezire
