// The bridge with the real updater program (resource 132) against a release
// served on 127.0.0.1: the checks, the program file, start, quit, resume and
// the stop by name or by quit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_release.h"
#include "updater/updater_bridge.h"
#include "updater/updater_process.h"
#include "updater/updater_progress.h"

namespace {

using namespace VodoZorezire;
using testing_support::ReadFile;
using testing_support::ReleaseFile;
using testing_support::SetEnvironment;
using testing_support::TempDir;
using testing_support::TestHttpServer;

// Host for the bridge in these tests: it keeps each error as "caption: text" in call order, the
// last upper bound of the progress range, and whether the timer was last switched on or off.
class RecordingHost : public IUpdaterHost {
 public:
  void ShowError(const std::string& text, const std::string& caption, bool) override {
    messages.push_back(caption + ": " + text);
  }
  void SetProgressRange(int, int high) override { range = high; }
  void SetTimer(bool running) override { timer = running; }

  std::vector<std::string> messages;
  int range = 0;
  bool timer = false;
};

#ifdef _WIN32
// Exit code the tests expect from UpdaterProcess() after StopUpdater has ended the updater by its
// process name.
constexpr int kKilledByName = 9;
#else
constexpr int kKilledByName = 128 + 9;  // SIGKILL
#endif
// Exit code the tests expect after the updater has been told to quit over the channel, both in the
// resume test and in the stop of an updater with another name.
constexpr int kQuitExit = 3;

class UpdaterBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program file goes to a temporary folder of this test alone.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) SetEnvironment(name, temp.path());
    // The bytes follow i * 31 % 251 (i = 9 gives 279 % 251 = 28), so the content is not uniform
    // and a short or shifted copy fails AllFilesPresent; b.bin drops the first 1000 bytes, so it
    // differs from a.bin.
    std::string content(300 * 1024, 'x');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    files = {{"a.bin", content, ""}, {"sub/b.bin", content.substr(1000), ""}, {"c.txt", "small", ""}};
    // The release is written under the site folder that the server serves, and the updater is
    // pointed at the returned seed path through TARVO_UPDATER_URL.
    seedPath = testing_support::WriteRelease(site.path(), server.Url(""), files);
    SetEnvironment("TARVO_UPDATER_URL", server.Url(seedPath));
  }
  void TearDown() override {
    // Only our own updater: a stop would end any process of its name.
    UpdaterProcess().Terminate(1);
    UpdaterProcess().Wait(5000);
    // The channel is closed only after the wait, so each test begins with no channel; the
    // variables are emptied last so none reaches the next test.
    CloseUpdaterChannel();
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TARVO_UPDATER_URL"}) SetEnvironment(name, "");
  }
  // A file that exists but holds other or fewer bytes counts as absent, so a run stopped partway
  // through gives false.
  bool AllFilesPresent() const {
    for (const ReleaseFile& file : files)
      if (!platform::PathExists(game + "/" + file.name) || ReadFile(game + "/" + file.name) != file.contents)
        return false;
    return true;
  }
  // Starts the updater program under the file name "quorvex-<namePart>.exe"
  // against a server that leaves every request unanswered: it waits.
  bool LaunchWaitingUpdater(const char* namePart) {
    // Set before the extraction and the launch, so that the updater's very first request already
    // goes unanswered.
    server.SetGlobalFault(testing_support::Fault::Silence());
    std::string path;
    // The name part decides the extracted file name, and so whether IsUpdaterProcessName
    // recognises the process in the stop tests.
    if (!ExtractUpdater(namePart, kUpdaterResource, path)) return false;
    UpdaterSettings settings;
    settings.URL = server.Url(seedPath);
    settings.directory = game;
    return bridge.LaunchUpdater(path, settings);
  }
  // Waits until the updater has connected and taken the line.
  bool QuitSoon() {
    // SendQuit fails until the updater has connected, so 500 tries 10 ms apart give it about five
    // seconds.
    for (int i = 0; i < 500; ++i) {
      if (SendQuit()) return true;
      platform::SleepMs(10);
    }
    return false;
  }

  TempDir temp;
  TempDir site;
  TempDir target;
  std::string game = target / "Tarvo";
  TestHttpServer server{site.path()};
  std::vector<ReleaseFile> files;
  std::string seedPath;
  RecordingHost host;
  CUpdaterBridge bridge{host};
};

TEST_F(UpdaterBridgeTest, RefusesFoldersAndStartsNothing) {
  NetworkSetting setting;
  // A relative folder is refused with the first message.
  EXPECT_FALSE(bridge.StartUpdaterDownload("relative/folder", setting, 0));
  // An existing folder, with 1e9 as the last argument, is refused with the disk space message
  // instead.
  EXPECT_FALSE(bridge.StartUpdaterDownload(game, setting, 1e9));
  // One message for each refused call, in call order.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0], "提示: 下载目录不存在，请换一个下载目录！");
  EXPECT_EQ(host.messages[1], "提示: 磁盘空间不足，安装包最小需要35GB空间，请换一个下载目录！");
  // Neither refusal writes the program file to the temporary folder or leaves an updater running.
  EXPECT_FALSE(platform::PathExists(platform::TemporaryDirectory() + "quorvex-tarvo.exe"));
  EXPECT_FALSE(IsUpdaterRunning());
}

TEST_F(UpdaterBridgeTest, DownloadsTheReleaseAndResumesAfterQuit) {
  NetworkSetting setting;
  setting.EnableDownloadSpeed = true;
  setting.DownloadSpeed = 100;  // KB a second: the run lasts long enough to be stopped
  ASSERT_TRUE(bridge.StartUpdaterDownload(game, setting, 0));
  std::printf("command line: %s\n", bridge.commandLine().c_str());
  // The command line begins with the quoted path of the extracted program, then -Dir and the
  // quoted game folder.
  EXPECT_EQ(
      bridge.commandLine().find("\"" + platform::TemporaryDirectory() + "quorvex-tarvo.exe\" -Dir \"" + game + "\""),
      0u);
  // The speed limit from the setting reaches the updater unchanged as -DownloadLimit.
  EXPECT_NE(bridge.commandLine().find(" -DownloadLimit 100 "), std::string::npos);
  EXPECT_TRUE(host.timer);
  EXPECT_EQ(host.range, 10000);
  // The program file lands in this test's own folder because SetUp pointed TMPDIR, TMP and TEMP at
  // it.
  const std::string written = ReadFile(temp / "quorvex-tarvo.exe");
  EXPECT_GT(written.size(), 1000u);

  // The quit comes while the limited download is still running, so the files are still incomplete
  // afterwards.
  ASSERT_TRUE(QuitSoon());
  ASSERT_TRUE(UpdaterProcess().Wait(20000));
  EXPECT_EQ(UpdaterProcess().ExitCode(), kQuitExit);
  EXPECT_FALSE(IsUpdaterRunning());
  EXPECT_FALSE(AllFilesPresent());

  // The second start, now without a limit, uses the same folder and must finish the files left by
  // the first run.
  setting.EnableDownloadSpeed = false;
  ASSERT_TRUE(bridge.StartUpdaterDownload(game, setting, 0));
  ASSERT_TRUE(UpdaterProcess().Wait(60000));
  EXPECT_EQ(UpdaterProcess().ExitCode(), 0);
  EXPECT_TRUE(AllFilesPresent());
  // The message names the setting being checked: the work file is removed while the log folder
  // stays.
  EXPECT_FALSE(platform::PathExists(game + "/DL/download.ini")) << "DeleteDownloadInfo";
  EXPECT_TRUE(platform::IsDirectory(game + "/DL/Logs"));
  EXPECT_TRUE(host.messages.empty());
}

// Our updater tells the window how its run goes, over the control channel,
// and last how it ended.
TEST_F(UpdaterBridgeTest, ReportsProgressOverTheChannelUntilTheEnd) {
  NetworkSetting setting;
  setting.EnableDownloadSpeed = true;
  setting.DownloadSpeed = 200;  // KB a second: several reports before the end
  ASSERT_TRUE(bridge.StartUpdaterDownload(game, setting, 0));
  std::vector<DownloadProgress> reports;
  // Reads every complete line waiting on the channel and keeps only the lines that parse as
  // progress.
  const auto readReports = [&] {
    std::string line;
    DownloadProgress report;
    while (CurrentUpdaterChannel()->ReadLine(line))
      if (ParseUpdaterProgressLine(line, report)) reports.push_back(report);
  };
  while (!UpdaterProcess().Wait(50)) readReports();
  ASSERT_EQ(UpdaterProcess().ExitCode(), 0);
  // The process can exit before its last report has been read, so up to 20 more reads 50 ms apart
  // wait for the SUCCEEDED snapshot.
  for (int i = 0; i < 20 && (reports.empty() || reports.back().state != DOWNLOAD_STATE_SUCCEEDED); ++i) {
    readReports();
    platform::SleepMs(50);
  }
  ASSERT_GE(reports.size(), 2u);
  bool midway = false;
  // At least one report has to come mid-download, with some but not all of the bytes done.
  for (const DownloadProgress& r : reports)
    midway = midway || (r.state == DOWNLOAD_STATE_DOWNLOADING && r.doneBytes > 0 && r.doneBytes < r.totalBytes);
  EXPECT_TRUE(midway) << reports.size() << " reports";
  const DownloadProgress& last = reports.back();
  EXPECT_EQ(last.state, DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_EQ(last.fileCount, files.size());
  uint64_t total = 0;
  for (const ReleaseFile& file : files) total += file.contents.size();
  // The total is 307200 for a.bin plus 306200 for sub/b.bin plus 5 for c.txt, which is 613405
  // bytes.
  EXPECT_EQ(last.doneBytes, total);
  EXPECT_TRUE(AllFilesPresent());
}

TEST_F(UpdaterBridgeTest, StopTerminatesAProcessNamedLikeTheUpdaterInAnyCase) {
  // The upper-case name part must still be recognised as an updater name.
  ASSERT_TRUE(LaunchWaitingUpdater("TARVO"));
  bool seen = false;
  // Polls up to 200 times, 10 ms apart, until the process can be seen by its name.
  for (int i = 0; i < 200 && !seen; ++i, platform::SleepMs(10)) seen = IsUpdaterProcessName(UpdaterProcess().Id());
  EXPECT_TRUE(seen);
  // The stop ends the process by name and also drops the channel.
  bridge.StopUpdater();
  EXPECT_FALSE(IsUpdaterRunning());
  EXPECT_EQ(CurrentUpdaterChannel(), nullptr);
  ASSERT_TRUE(UpdaterProcess().Wait(5000));
  EXPECT_EQ(UpdaterProcess().ExitCode(), kKilledByName);
}

TEST_F(UpdaterBridgeTest, StopSendsQuitToAnUpdaterOfAnotherName) {
  ASSERT_TRUE(LaunchWaitingUpdater("other"));
  // This name is not recognised, so the stop has to fall back to sending quit.
  EXPECT_FALSE(IsUpdaterProcessName(UpdaterProcess().Id()));
  // Give it the time to connect back, so the stop's quit reaches it.
  for (int i = 0; i < 300 && !CurrentUpdaterChannel()->Connected(); ++i) {
    std::string ignored;
    // Reading during the wait gives the channel its chance to take the incoming connection; the
    // lines read here are thrown away.
    CurrentUpdaterChannel()->ReadLine(ignored);
    platform::SleepMs(10);
  }
  bridge.StopUpdater();
  EXPECT_FALSE(IsUpdaterRunning());
  ASSERT_TRUE(UpdaterProcess().Wait(5000));
  // The quit exit code, not the by-name code, shows that the stop used the channel.
  EXPECT_EQ(UpdaterProcess().ExitCode(), kQuitExit);
}

}  // namespace
