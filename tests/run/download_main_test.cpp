// Download runs end to end against a real HTTP server on 127.0.0.1.
#include "run/download_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "run/run_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/download_context_probe.h"

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::WriteFile;

class DownloadRun : public ::testing::Test, public RunFixture {};

TEST(DownloadRunOutcomes, EachEarlyFailureEndsWithItsErrorAndLine) {
  const struct {
    const char* name;
    void (*arrange)(RunFixture&);
    uint32_t error;
    const char* line;
  } cases[] = {
      {"seed fetch", [](RunFixture&) {}, DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED,
       ":[Error]DOWNLOAD FAILED::Failed to download seed file!\n"},
      {"seed parse", [](RunFixture& t) { WriteFile(t.serverRoot / "qzrt_release_downloader.data", "<NotRoot/>"); },
       DOWNLOAD_ERROR_SEED_PARSE_FAILED, ":[Error]DOWNLOAD FAILED::Failed to parse seed file!\n"},
      {"list fetch",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         t.server.SetFault("/allfilelist.data", Fault::WithStatus(404, "not here"));
       },
       DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED, ":[Error]DOWNLOAD FAILED::Failed to download all-file-list file!\n"},
      {"list extraction",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         // The plain list's place is taken by a folder, so it cannot be written.
         platform::CreateDirectoryOne(t.target.path() + "/DL");
         platform::CreateDirectoryOne(t.target.path() + "/DL/allfile.list");
       },
       DOWNLOAD_ERROR_FILE_LIST_EXTRACT_FAILED, ":[Error]DOWNLOAD FAILED::Failed to extract all-file-list file!\n"},
      {"list parse",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         t.PublishList("plain text, not a list");
       },
       DOWNLOAD_ERROR_FILE_LIST_PARSE_FAILED, ":[Error]DOWNLOAD FAILED::Failed to parse all-file-list file!\n"},
      // The seed vouches for the list by size and MD5: a list replaced
      // after the seed was written, one cut short, and a seed that gives no
      // MD5 are all refused before the list is used.
      {"list differs from the seed",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         const std::string seed = ReadFile(t.serverRoot / "qzrt_release_downloader.data");
         t.Publish({{"a.bin", "abd", ""}});
         WriteFile(t.serverRoot / "qzrt_release_downloader.data", seed);
       },
       DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED, ":[Error]CHECK FILELIST ERROR::All-file-list file has "},
      {"list cut short",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         const std::string list = ReadFile(t.serverRoot / "allfilelist.data");
         WriteFile(t.serverRoot / "allfilelist.data", list.substr(0, list.size() - 8));
       },
       DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED, ":[Error]DOWNLOAD FAILED::Failed to download all-file-list file!\n"},
      {"seed without the list's MD5",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         std::string seed = ReadFile(t.serverRoot / "qzrt_release_downloader.data");
         seed.erase(seed.find(" md5=\""), std::string(" md5=\"\"").size() + 32);
         WriteFile(t.serverRoot / "qzrt_release_downloader.data", seed);
       },
       DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED, ":[Error]CHECK FILELIST ERROR::All-file-list file has "},
      // A server that redirects in a circle ends the fetch after ten
      // redirects; only a stall would have ended it otherwise.
      {"seed redirects to itself",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         t.server.SetFault("/qzrt_release_downloader.data", Fault::RedirectTo("/qzrt_release_downloader.data"));
       },
       DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED, ":[Error]DOWNLOAD FAILED::Failed to download seed file!\n"},
      {"list redirects to itself",
       [](RunFixture& t) {
         t.Publish({{"a.bin", "abc", ""}});
         t.server.SetFault("/allfilelist.data", Fault::RedirectTo("/allfilelist.data"));
       },
       DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED, ":[Error]DOWNLOAD FAILED::Failed to download all-file-list file!\n"},
  };
  for (const auto& c : cases) {
    RunFixture t;
    c.arrange(t);
    EXPECT_EQ(t.RunToEnd(), 0) << c.name;
    EXPECT_EQ(t.context.State(), DOWNLOAD_STATE_FAILED) << c.name;
    EXPECT_EQ(t.context.Error(), c.error) << c.name;
    EXPECT_TRUE(t.Logged(c.line)) << c.name << "\n" << t.log;
    EXPECT_FALSE(t.Logged("Download Main Thread End ...")) << c.name;
    EXPECT_FALSE(IsLogOpen()) << c.name;
    EXPECT_EQ(DownloadContextProbe::RunStartTicks(t.context).load(), 0) << c.name;  // the timed run was closed
  }
}

size_t Occurrences(const std::string& haystack, const std::string& text) {
  size_t n = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++n;
  return n;
}

// One passing fault of the server or the line does not end the run; an
// answer that says the file is not there does, at once.
TEST(DownloadRunOutcomes, SeedAndListRetryPassingFaultsOnly) {
  const std::string seed = "/qzrt_release_downloader.data", list = "/allfilelist.data";
  const struct {
    const char* name;
    std::string path;
    Fault fault;
    bool succeeds;
    uint32_t error;
    size_t gets;
  } cases[] = {
      {"seed answers 503 once", seed, Fault::WithStatus(503).Times(1), true, 0, 2},
      {"seed connection dropped once", seed, Fault::DropAfterBytes(10).Times(1), true, 0, 2},
      {"list answers 503 once", list, Fault::WithStatus(503).Times(1), true, 0, 2},
      {"seed answers 404", seed, Fault::WithStatus(404), false, DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED, 1},
      {"list answers 404", list, Fault::WithStatus(404), false, DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED, 1},
      {"seed answers 503 every time", seed, Fault::WithStatus(503), false, DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.Publish({{"a.bin", "abc", ""}});
    t.server.SetFault(c.path, c.fault);
    t.RunToEnd();
    if (c.succeeds) {
      EXPECT_EQ(t.context.State(), DOWNLOAD_STATE_SUCCEEDED) << t.log;
      EXPECT_EQ(ReadFile(t.target / "a.bin"), "abc");
    } else {
      EXPECT_EQ(t.context.State(), DOWNLOAD_STATE_FAILED);
      EXPECT_EQ(t.context.Error(), c.error);
    }
    EXPECT_EQ(t.server.RequestsFor(c.path).size(), c.gets);
    // One line for each attempt that failed.
    const size_t failed = c.succeeds ? c.gets - 1 : c.gets;
    EXPECT_EQ(Occurrences(t.log, ":[Error]FETCH RETRY::Download " + t.server.Url(c.path) + " failed"), failed) << t.log;
  }
}

// The player's speed cap is for the game's files: a seed far larger than
// the cap lets through in its time limit still comes at once.
TEST_F(DownloadRun, SeedAndListIgnoreTheSpeedCap) {
  Publish({{"a.bin", "abc", ""}});
  const std::string seed = ReadFile(serverRoot / "qzrt_release_downloader.data");
  WriteFile(serverRoot / "qzrt_release_downloader.data", seed + std::string(60000, ' '));
  context.SetSpeedLimit(2048);  // 30 s for the seed alone, were it capped
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 8.0);
}

TEST_F(DownloadRun, EmptyListEndsWithNoFilesNeeded) {
  Publish({});
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_NO_FILES_NEEDED);
  EXPECT_TRUE(Logged(":[Info]No files need downloading!\n"));
  EXPECT_TRUE(Logged(":[Info]Download Main Thread End ...\n"));
  EXPECT_FALSE(IsLogOpen());
}

TEST_F(DownloadRun, CompleteRunLeavesFilesRecordAndLogOnly) {
  const std::string big = testing_support::RandomBytes(1500000, 3);
  Publish({{"Launcher.exe", "launcher", ""}, {"data/a b.pak", big, ""}, {"data/sub/empty.txt", "", ""}});
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "data/a b.pak"), big);
  EXPECT_EQ(ReadFile(target / "Launcher.exe"), "launcher");
  EXPECT_TRUE(Logged(":[Info]All files are downloaded successfully!!!\n"));
  EXPECT_TRUE(Logged(":[Info]Download Main Thread End ...\n"));
  for (const char* gone : {"seed.data", "allfilelist.data", "allfile.list"})
    EXPECT_FALSE(platform::PathExists(target / (std::string("DL/") + gone))) << gone;
  EXPECT_TRUE(platform::PathExists(target / "DL/download.ini"));
  EXPECT_TRUE(platform::IsDirectory(target / "DL/Logs"));

  // The end sequence resets the counters but keeps the list and the state.
  DownloadProgress p;
  context.GetProgress(p);
  EXPECT_EQ(p.fileCount, 0u);
  EXPECT_EQ(p.progress, 0.0f);
  EXPECT_EQ(context.Files().size(), 3u);
}

TEST_F(DownloadRun, FilesThatNeverVerifyFailTheRun) {
  Publish({{"good.bin", "good", ""}, {"bad.bin", "bad", std::string(32, 'A')}});
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
  EXPECT_TRUE(Logged(":[Error]Failed to download all files!!!\n"));
  EXPECT_TRUE(Logged(":[Info]Download Main Thread End ...\n"));
  EXPECT_EQ(ReadFile(target / "good.bin"), "good");
  EXPECT_FALSE(platform::PathExists(target / "bad.bin"));
  // The work files stay for the next run.
  EXPECT_TRUE(platform::PathExists(target / "DL/seed.data"));
}

// The failure names the cause a player can do the most about (a file the
// server lacks over damaged ones), the first three failing files and how
// many failed, and the run's log.
TEST_F(DownloadRun, AFailedRunCarriesItsCauseAndFailingFiles) {
  const std::string wrong(32, 'A');
  Publish({{"good.bin", "good", ""},
           {"bad1.bin", "b1", wrong},
           {"bad2.bin", "b2", wrong},
           {"bad3.bin", "b3", wrong},
           {"bad4.bin", "b4", wrong},
           {"gone.bin", "gone", ""}});
  ASSERT_TRUE(platform::DeleteFileAt(serverRoot / "files/gone.bin"));
  EXPECT_EQ(RunToEnd(), 1);
  DownloadProgress p;
  context.GetProgress(p);
  EXPECT_EQ(p.state, DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(static_cast<int>(p.failure.cause), static_cast<int>(FailureCause::NoSuchFile));
  EXPECT_EQ(p.failure.detail, "the server has no such file (HTTP 404)");
  EXPECT_EQ(p.failure.fileCount, 5u);
  ASSERT_EQ(p.failure.files.size(), RunFailure::kNamedFiles);
  for (const std::string& name : p.failure.files) EXPECT_NE(name.find(".bin"), std::string::npos) << name;
  EXPECT_EQ(std::count(p.failure.files.begin(), p.failure.files.end(), "good.bin"), 0);
  EXPECT_EQ(p.failure.logPath, CurrentLogPath());
  EXPECT_TRUE(platform::PathExists(p.failure.logPath));

  // A new run starts with no failure of its own.
  Publish({{"good.bin", "good", ""}});
  EXPECT_EQ(RunToEnd(), 1);
  context.GetProgress(p);
  EXPECT_EQ(p.state, DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_EQ(static_cast<int>(context.Failure().cause), static_cast<int>(FailureCause::None));
  EXPECT_TRUE(context.Failure().files.empty());
}

TEST_F(DownloadRun, PauseDuringTheSeedFetchCutsItShortAndARestartOpensANewLog) {
  Publish({{"a.bin", "abc", ""}});
  // A slow seed answer keeps the fetch busy while the pause arrives.
  const std::string seed = ReadFile(serverRoot / "qzrt_release_downloader.data");
  WriteFile(serverRoot / "qzrt_release_downloader.data", seed + std::string(3000, ' '));
  server.SetThrottle(200);
  ASSERT_TRUE(context.StartDownload(ConfigAt(target.path())));
  const std::string firstLog = CurrentLogPath();
  platform::SleepMs(300);
  platform::Thread pause = context.RequestPause();
  ASSERT_TRUE(pause.Valid());
  // The fetch would need over 15 s; the pause does not wait for it.
  ASSERT_TRUE(pause.Wait(10000));
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_PAUSED);
  EXPECT_EQ(context.MainThread().ExitCode(), 1);
  EXPECT_FALSE(context.IsStopRequested());
  EXPECT_FALSE(IsLogOpen());
  const std::string paused = ReadText(firstLog);
  EXPECT_EQ(paused.find("Downloading seed file is done!"), std::string::npos) << paused;
  EXPECT_EQ(paused.find("DOWNLOAD FAILED::"), std::string::npos) << paused;  // a pause, not a failure
  EXPECT_EQ(paused.find("FETCH RETRY::"), std::string::npos) << paused;
  EXPECT_EQ(paused.find("Start parsing seed file..."), std::string::npos);
  EXPECT_NE(paused.find(":[Info]Downloading process suspended...\n"), std::string::npos);
  EXPECT_EQ(paused.find("Download Main Thread End"), std::string::npos);

  server.SetThrottle(0);
  platform::SleepMs(1100);  // the next run's stamp names another file
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_NE(CurrentLogPath(), firstLog);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_EQ(log.find("Download Log Start ..."), 15u);  // the new file's first entry
  EXPECT_EQ(context.GetElapsedSeconds(), context.GetElapsedSeconds());
}

// Two runs on one folder would move each other's partial files into place
// while they are still being written. The second is refused, without a log
// or a byte written, for as long as the first run's context holds the folder.
TEST_F(DownloadRun, ASecondRunOnTheFolderIsRefusedUntilTheFirstLetsGo) {
  const std::string big = testing_support::RandomBytes(2 * 1048576 + 1, 5);
  Publish({{"big.bin", big, ""}, {"small.bin", "small", ""}});
  server.SetThrottle(1048576);  // the first run is still at work when the second comes
  auto first = std::make_unique<CDownloadContext>();
  ASSERT_TRUE(first->StartDownload(ConfigAt(target.path())));
  const std::string firstLog = CurrentLogPath();
  EXPECT_FALSE(context.StartDownload(ConfigAt(target.path())));
  EXPECT_TRUE(context.FolderInUse());
  EXPECT_FALSE(context.MainThread().Valid());
  EXPECT_EQ(CurrentLogPath(), firstLog);
  ASSERT_TRUE(first->MainThread().Wait(120000));
  EXPECT_EQ(first->State(), DOWNLOAD_STATE_SUCCEEDED);
  // A finished run keeps the folder while its context lives: the window
  // installs into it next.
  EXPECT_FALSE(context.StartDownload(ConfigAt(target.path())));
  EXPECT_TRUE(context.FolderInUse());
  first.reset();

  server.SetThrottle(0);
  server.ClearRequests();
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_FALSE(context.FolderInUse());
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(ReadFile(target / "big.bin") == big);
  EXPECT_EQ(ReadFile(target / "small.bin"), "small");
  for (const auto& r : server.Requests()) EXPECT_NE(r.path.rfind("/files/", 0), 0u) << r.path;
}

// The main thread works on its context to its last line: a context that
// goes while the run works stops the run and waits for the thread, then
// lets the folder go.
TEST_F(DownloadRun, AContextDestroyedMidRunStopsAndJoinsItsMainThread) {
  Publish({{"big.bin", testing_support::RandomBytes(2 * 1048576, 7), ""}});
  server.SetThrottle(200000);
  auto running = std::make_unique<CDownloadContext>();
  ASSERT_TRUE(running->StartDownload(ConfigAt(target.path())));
  for (int i = 0; i < 1000 && running->State() != DOWNLOAD_STATE_DOWNLOADING; ++i) platform::SleepMs(10);
  const platform::Thread mainThread = running->MainThread();
  ASSERT_TRUE(mainThread.IsRunning());
  running.reset();
  EXPECT_FALSE(mainThread.IsRunning());
  EXPECT_EQ(mainThread.ExitCode(), 1);
  EXPECT_FALSE(IsLogOpen());
  EXPECT_TRUE(context.ClaimWorkFolder(target.path()));
}

// A file of the last release that is a folder in this one stands in the
// way of the folder's files. The list no longer names it, yet it may be the
// player's: it is renamed aside, never deleted, and the run goes on.
TEST_F(DownloadRun, AFileWhereTheListNeedsAFolderIsRenamedAside) {
  Publish({{"data/new.pak", "new", ""}, {"music/a/b.ogg", "ogg", ""}, {"keep.txt", "keep", ""}});
  WriteFile(target / "data", "the last release's file");
  platform::CreateDirectoryOne(target / "music");
  WriteFile(target / "music/a", "old a");
  WriteFile(target / "music/a.replaced", "set aside before");
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "data/new.pak"), "new");
  EXPECT_EQ(ReadFile(target / "music/a/b.ogg"), "ogg");
  EXPECT_EQ(ReadFile(target / "data.replaced"), "the last release's file");
  EXPECT_EQ(ReadFile(target / "music/a.replaced"), "set aside before");
  EXPECT_EQ(ReadFile(target / "music/a.replaced.2"), "old a");
  EXPECT_TRUE(Logged("data is a file where the list needs a folder; renamed it to ")) << log;
  EXPECT_TRUE(Logged("a is a file where the list needs a folder; renamed it to ")) << log;
}

TEST_F(DownloadRun, PackageModeWithoutAPlanFailsItsSplit) {
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", server.Url("/dudadoz-ivav.zip"));
  EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 0);
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", "");
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED);
  EXPECT_TRUE(Logged(":[Error]DOWNLOAD FAILED::Failed to generate subfiles!\n"));
  EXPECT_TRUE(Logged(":[Info]Package Type: 1\n"));
}

}  // namespace
}  // namespace VodoZorezire
