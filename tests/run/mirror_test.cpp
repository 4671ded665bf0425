// Runs with several servers: the seed names mirrors, and a file that fails on
// one server comes from the next, resumed where its bytes can be trusted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/file_download_pool.h"
#include "run/run_fixture.h"
#include "release/seed_file.h"
#include "run/server_set.h"
#include "net/fetch.h"
#include "support/file_utils.h"

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::RandomBytes;
using testing_support::WriteFile;

std::string ClosedUrl() { return "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()); }

std::vector<std::string> GetRanges(const TestHttpServer& server, const std::string& path) {
  std::vector<std::string> ranges;
  for (const auto& r : server.RequestsFor(path))
    if (r.method == "GET") ranges.push_back(r.range);
  return ranges;
}

// The fixture's server holds the release and the seed; a second server holds
// the same files. The seed names the servers of the files as each test wants.
class MirrorRun : public ::testing::Test, public RunFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mirror.started());
    files = {{"small.txt", "a small file", ""},
             {"data/big.bin", RandomBytes(3 << 20, 7), ""},
             {"data/other.bin", RandomBytes(200000, 8), ""}};
    Publish(files);
    testing_support::WriteRelease(mirrorRoot.path(), mirror.Url(""), files);
  }
  void ServeFilesFrom(const std::vector<std::string>& servers) {
    testing_support::WriteSeedWithServers(serverRoot.path(), servers);
  }
  void ExpectAllFilesExact() const {
    for (const ReleaseFile& file : files)
      EXPECT_EQ(ReadFile(target.path() + "/" + file.name), file.contents) << file.name;
  }

  TempDir mirrorRoot;
  TestHttpServer mirror{mirrorRoot.path()};
  std::vector<ReleaseFile> files;
};

TEST_F(MirrorRun, ADeadFirstServerHandsEveryFileToTheMirror) {
  ServeFilesFrom({ClosedUrl() + "/files", mirror.Url("/files")});
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED);
  ExpectAllFilesExact();
  EXPECT_TRUE(Logged("File data/big.bin came from " + mirror.Url("/files"))) << log;
  // The scores stay for the next run.
  EXPECT_TRUE(platform::PathExists(target.path() + "/DL/servers.dat"));
}

TEST_F(MirrorRun, ATransferCutOffResumesOnTheMirrorFromTheBytesKept) {
  ServeFilesFrom({server.Url("/files"), mirror.Url("/files")});
  server.SetFault("/files/data/big.bin", Fault::DropAfterBytes(1 << 20).OnlyFor("GET").Times(1));
  EXPECT_EQ(RunToEnd(), 1);
  ExpectAllFilesExact();
  const std::vector<std::string> ranges = GetRanges(mirror, "/files/data/big.bin");
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], "bytes=" + std::to_string(1 << 20) + "-");
  EXPECT_TRUE(Logged("File data/big.bin came from " + mirror.Url("/files"))) << log;
}

TEST_F(MirrorRun, AMirrorWithWrongContentIsSuspectAndTheRightBytesComeFromTheOther) {
  WriteFile(mirrorRoot.path() + "/files/data/other.bin", RandomBytes(200000, 99));
  // The mirror first: every file is tried there before the other server.
  ServeFilesFrom({mirror.Url("/files"), server.Url("/files")});
  EXPECT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED);
  ExpectAllFilesExact();
  EXPECT_TRUE(Logged("Server " + mirror.Url("/files") + " sent data/other.bin with a wrong MD5: it is suspect")) << log;
}

TEST_F(MirrorRun, AFileMissingOnOneServerIsLoggedAsAMirrorBehind) {
  platform::DeleteFileAt(serverRoot.path() + "/files/small.txt");
  ServeFilesFrom({server.Url("/files"), mirror.Url("/files")});
  EXPECT_EQ(RunToEnd(), 1);
  ExpectAllFilesExact();
  EXPECT_TRUE(Logged("File small.txt is missing on " + server.Url("/files"))) << log;
}

TEST_F(MirrorRun, ATricklingServerIsLeftForTheGoodOne) {
  ServeFilesFrom({server.Url("/files"), mirror.Url("/files")});
  server.SetGlobalFault(Fault::SlowBody(1024));
  // The floor's window shortened from 15 s, so the test takes seconds.
  SetStallFloorWindow(3);
  EXPECT_EQ(RunToEnd(), 1);
  SetStallFloorWindow(0);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED);
  ExpectAllFilesExact();
  // The trickle brought a little; the mirror brought the rest.
  EXPECT_LT(server.BytesSent(), mirror.BytesSent());
}

// Every file server down is a network gone away: with no time to wait for
// it, the run fails at once.
TEST_F(MirrorRun, AllServersDownFailsTheRunWithNothingAtTheFilesNames) {
  ServeFilesFrom({ClosedUrl() + "/files", ClosedUrl() + "/files"});
  testing_support::SetEnvironment("TARVO_NETWORK_WAIT_SECONDS", "0");
  EXPECT_EQ(RunToEnd(), 1);
  testing_support::SetEnvironment("TARVO_NETWORK_WAIT_SECONDS", "");
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
  for (const ReleaseFile& file : files) EXPECT_FALSE(platform::PathExists(target.path() + "/" + file.name));
}

TEST_F(MirrorRun, TheSeedAndTheListComeFromTheNextServerGiven) {
  ServeFilesFrom({server.Url("/files")});
  DownloadConfig config = ConfigAt(target.path());
  config.serverBaseUrl = ClosedUrl() + " " + server.Url("");
  ASSERT_TRUE(context.StartDownload(config));
  ASSERT_TRUE(context.MainThread().Wait(120000));
  log = ReadText(CurrentLogPath());
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED);
  ExpectAllFilesExact();
  EXPECT_TRUE(Logged("came from " + server.Url("/qzrt_release_downloader.data"))) << log;
}

TEST(SeedServers, FurtherHttpElementsAreTheMirrorsAndTheFirstStaysTheServer) {
  TempDir dir;
  const std::string path = dir.path() + "/seed.data";
  WriteFile(path,
            "<Root><Server><Http url=\"http://a/files\"/><Http/><Http url=\"http://b/files\"/></Server>"
            "<Exist><File name=\"allfilelist.data\" size=\"12\" md5=\"00112233445566778899AABBCCDDEEFF\"/></Exist>"
            "</Root>");
  FileInfo info;
  std::vector<std::string> urls;
  ASSERT_TRUE(ParseSeedFile(path, info, urls));
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a/files", "http://b/files"}));
  std::string first;
  ASSERT_TRUE(ParseSeedFile(path, info, first));
  EXPECT_EQ(first, "http://a/files");
}

TEST(ServerSet, OrderFollowsSpeedAndFailuresWithSuspectServersLast) {
  CServerSet set;
  set.SetUrls({"a", "b", "c"});
  EXPECT_EQ(set.Order(), (std::vector<size_t>{0, 1, 2}));  // nothing known: the seed's order
  set.ReportSuccess(0, 1 << 20, 1.0);
  set.ReportSuccess(1, 4 << 20, 1.0);
  // c is untried: as good as the best known, after it in the seed's order.
  EXPECT_EQ(set.Order(), (std::vector<size_t>{1, 2, 0}));
  set.ReportFailure(1);
  set.ReportFailure(1);
  set.ReportFailure(1);
  set.ReportFailure(1);
  EXPECT_EQ(set.Order(), (std::vector<size_t>{2, 0, 1}));
  set.MarkSuspect(2);
  EXPECT_EQ(set.Order(), (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(set.IsSuspect(2));
}

TEST(ServerSet, ScoresOutliveTheRunButSuspicionDoesNot) {
  TempDir dir;
  const std::string path = dir.path() + "/servers.dat";
  CServerSet first;
  first.SetUrls({"http://a", "http://b"});
  first.ReportSuccess(0, 1 << 20, 4.0);
  first.ReportSuccess(1, 1 << 20, 1.0);
  first.MarkSuspect(1);
  ASSERT_TRUE(first.Save(path));
  CServerSet next;
  next.SetUrls({"http://b", "http://a", "http://new"});
  next.Load(path);
  EXPECT_FALSE(next.IsSuspect(0));
  // b was faster; a known server beats nothing but an untried one ties with the best.
  EXPECT_EQ(next.Order(), (std::vector<size_t>{0, 2, 1}));
  next.Load(dir.path() + "/missing.dat");  // no file: nothing changes
  EXPECT_EQ(next.Order(), (std::vector<size_t>{0, 2, 1}));
}

// A score file is outside input: a number beyond what a score can be (a
// 1e308 once came back as one cut line that took the next server's score
// with it), or one that is no number, makes its line not ours; every line
// written back is whole.
TEST(ServerSet, ScoreLinesOutOfBoundsAreNotOursAndEachLineIsWrittenWhole) {
  TempDir dir;
  const std::string path = dir.path() + "/servers.dat";
  testing_support::WriteFile(path,
                             "http://a 1e308 0\n"
                             "http://b 2000000 2\n"
                             "http://c nan 0\n"
                             "http://d 5000 1e300\n"
                             "http://e -5 0\n"
                             "http://f 0x10 0\n"
                             "http://g 7000 0 extra\n");
  CServerSet set;
  set.SetUrls({"http://a", "http://b", "http://c", "http://d", "http://e", "http://f", "http://g"});
  set.Load(path);
  ASSERT_TRUE(set.Save(path));
  EXPECT_EQ(testing_support::ReadText(path),
            "http://a 0 0.000\nhttp://b 2000000 1.000\nhttp://c 0 0.000\nhttp://d 0 0.000\n"
            "http://e 0 0.000\nhttp://f 0 0.000\nhttp://g 0 0.000\n");
}

TEST(ServerSet, AServerListSplitsAtSpaces) {
  EXPECT_EQ(SplitUrlList("  http://a  http://b/\thttp://c "),
            (std::vector<std::string>{"http://a", "http://b/", "http://c"}));
  EXPECT_TRUE(SplitUrlList("   ").empty());
}

}  // namespace
}  // namespace VodoZorezire
