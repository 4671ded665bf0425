// tarvo-get run as a process against a release that tarvo-publish made,
// served on 127.0.0.1: its exit codes, what it leaves on disk, and the plain
// lines it prints when its output is not a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "install/package_extraction.h"
#include "install/registration.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shell_link.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/raw_http_collector.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_release.h"
#include "support/user_folders.h"

#ifndef _WIN32
#include <signal.h>

#include <random>
#include <sstream>

#include "background_run.h"
#include "support/proxy_process.h"
#endif

namespace testing_support {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Output with Windows line ends (text-mode streams write "\r\n") made plain,
// so that any '\r' left is a redrawn progress line.
std::string Plain(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The rest of the line after marker, "" when absent.
std::string LineAfter(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return std::string();
  const size_t start = at + marker.size();
  const size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<TreeFile> GameTree() {
  std::vector<TreeFile> files = {
      {"bin/game.dat", RandomBytes(1048576 + 1, 3)},  // above the direct-path size
      {"bin/small.dat", RandomBytes(1048576, 4)},
      {"data/a b&c+d#e%f.txt", "odd name"},
      {"data/empty.cfg", ""},
      {"readme.txt", "hello"},
      {"资源/界面.pak", RandomBytes(3000, 5)},  // a code-page-936 name in the list
  };
  return files;
}

const char kStatisticsTopic[] = "/topics/aerqueue_k77_download_statistics";

class TarvoGet : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }
  void TearDown() override {
    SetEnvironment("TARVO_STATS_URL", "");
    SetEnvironment("TARVO_REPORT_HOST", "");
  }

  // Statistics go to the test server, install reports to the collector.
  void CollectTelemetry() {
    ASSERT_TRUE(reports.started());
    server.SetFault(kStatisticsTopic, Fault::WithStatus(200, "{}"));
    SetEnvironment("TARVO_STATS_URL", server.Url(kStatisticsTopic));
    SetEnvironment("TARVO_REPORT_HOST", reports.HostAndPort());
  }

  // The event names of the statistics posts received, in order.
  std::vector<std::string> Events() const {
    std::vector<std::string> names;
    for (const RequestRecord& r : server.RequestsFor(kStatisticsTopic))
      names.push_back(LineAfter(r.body, "'download':'"));
    for (std::string& name : names) name = name.substr(0, name.find('\''));
    return names;
  }

  void Publish(const std::vector<TreeFile>& files) {
    WriteTree(source.path(), files);
    const ProgramResult run = RunProgram(
        TARVO_PUBLISH_PATH, {source.path(), release.path(), "--base", server.Url(""), "--quiet"}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  ProgramResult Get(std::vector<std::string> args) {
    std::vector<std::string> all = {"--server", server.Url(""), "--skip-space-check"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(game);
    ProgramResult run = RunProgram(TARVO_GET_PATH, all, scratch.path());
    run.out = Plain(run.out);
    run.err = Plain(run.err);
    return run;
  }

  void ExpectTree(const std::vector<TreeFile>& files) {
    for (const TreeFile& f : files) EXPECT_EQ(ReadFile(game + "/" + f.name), f.bytes) << f.name;
  }

  TempDir source, release, target, scratch;
  TestHttpServer server{release.path()};
  RawHttpCollector reports;
  std::string game = target / "games/Tarvo";  // missing: tarvo-get creates it
};

TEST_F(TarvoGet, DownloadsTheReleaseAndASecondRunFetchesNoFile) {
  const std::vector<TreeFile> files = GameTree();
  Publish(files);
  const ProgramResult first = Get({});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  ExpectTree(files);
  EXPECT_TRUE(Contains(first.out, "Download complete.\n")) << first.out;
  EXPECT_FALSE(Contains(first.out, "\r"));
  EXPECT_FALSE(LineAfter(first.out, "files: ").empty());
  EXPECT_TRUE(platform::PathExists(LineAfter(first.out, "log: ")));
  EXPECT_EQ(first.err, "");

  server.ClearRequests();
  const ProgramResult second = Get({"--quiet"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "");
  for (const RequestRecord& r : server.Requests()) EXPECT_NE(r.path.rfind("/files/", 0), 0u) << r.path;
  ExpectTree(files);
}

// The cause comes first, as a command-line HTTP client says it, then the
// stage that failed and the files.
TEST_F(TarvoGet, FailedRunExitsOneNamingTheErrorAndTheLog) {
  const std::string refused = "127.0.0.1:" + std::to_string(ClosedPort());
  const struct {
    const char* name;
    bool publish;
    std::vector<std::string> args;
    const char* error;
    std::string cause;
    std::string files;
  } cases[] = {
      {"nobody listens",
       false,
       {"--server", "http://" + refused + "/"},
       "the seed file could not be downloaded",
       "tarvo-get: cannot connect to " + refused + ": connection refused\n",
       ""},
      {"no release on the server",
       false,
       {},
       "the seed file could not be downloaded",
       "tarvo-get: the server has no such file (HTTP 404)\n",
       "tarvo-get: files that failed: qzrt_release_downloader.data\n"},
      {"a file that never verifies",
       true,
       {},
       "not every file could be downloaded",
       "tarvo-get: the file arrived damaged\n",
       "tarvo-get: files that failed: bad.bin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.publish) {
      Publish({{"good.txt", "fine"}, {"bad.bin", RandomBytes(5000, 9)}});
      // The server now hands out other bytes than the list describes.
      WriteFile(release / "files/bad.bin", RandomBytes(5000, 10));
    }
    std::vector<std::string> args = c.args;
    args.push_back("--no-install");
    const ProgramResult run = Get(args);
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, c.error)) << run.err;
    EXPECT_EQ(run.err.find(c.cause), 0u) << run.err;
    if (c.files.empty())
      EXPECT_FALSE(Contains(run.err, "files that failed")) << run.err;
    else
      EXPECT_TRUE(Contains(run.err, c.files)) << run.err;
    const std::string log = LineAfter(run.err, "log: ");
    EXPECT_TRUE(platform::PathExists(log)) << run.err;
    EXPECT_TRUE(Contains(ReadFile(log), "DOWNLOAD")) << log;
  }
}

// A slip on the command line gets one line of what was wrong and one that
// points at the help, never the whole usage text.
TEST_F(TarvoGet, UsageErrorSaysWhatWasWrongAndPointsAtHelp) {
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{"--bogus", "dir"}, "unknown option --bogus"},
      {{}, "the download folder is missing"},
      {{"--limit", "fast", "dir"}, "--limit takes a number of kilobytes a second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const ProgramResult run = RunProgram(TARVO_GET_PATH, c.args, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Plain(run.err),
              std::string("tarvo-get: ") + c.problem + "\nTry 'tarvo-get --help' for more information.\n");
    EXPECT_EQ(run.out, "");
  }
}

// A run that finds every file in place says so, with no speed made of
// bytes it never fetched; one that fetched part gives the speed of that part.
TEST_F(TarvoGet, ARunWithNothingToFetchSaysAllFilesArePresent) {
  const std::vector<TreeFile> files = {{"a.bin", RandomBytes(300000, 41)}, {"b/c.txt", "c"}, {"d.txt", "d"}};
  Publish(files);
  ASSERT_EQ(Get({"--no-install", "--quiet"}).exitCode, 0);

  const ProgramResult again = Get({"--no-install"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, "\nall 3 files present (293 KB)\n")) << again.out;
  EXPECT_FALSE(Contains(again.out, "MB/s")) << again.out;

  // The completion record would vouch for the file: it goes too.
  platform::DeleteFileAt(game + "/a.bin");
  platform::DeleteFileAt(game + "/DL/download.ini");
  const ProgramResult part = Get({"--no-install"});
  ASSERT_EQ(part.exitCode, 0) << part.out << part.err;
  EXPECT_TRUE(Contains(part.out, "\n3 files, 293 KB: 293 KB fetched in ")) << part.out;
  ExpectTree(files);
}

// Over an installed game the release is read first, and what the update
// writes, fetches and needs is said one line each; the update then fetches
// only that, and a run after it finds the game up to date.
TEST_F(TarvoGet, OverAnInstalledGameSaysWhatTheUpdateCostsAndFetchesOnlyThat) {
  std::vector<TreeFile> files = {
      {"maps/world.pak", RandomBytes(400000, 51)}, {"readme.txt", "v1"}, {"资源/界面.pak", RandomBytes(3000, 5)}};
  Publish(files);
  ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
  files[0].bytes = RandomBytes(400000, 52);
  files[1].bytes = "v2!";
  Publish(files);
  server.ClearRequests();

  const ProgramResult update = Get({});
  ASSERT_EQ(update.exitCode, 0) << update.out << update.err;
  EXPECT_TRUE(Contains(update.out,
                       "installed game found: checking the release for an update\nupdate of 2 files (of 3)\n"
                       "to fetch: 0.4 MB\nspace needed: 0.8 MB ("))
      << update.out;
  EXPECT_TRUE(Contains(update.out, "\nupdated 2 files (0.4 MB fetched)\n")) << update.out;
  // The update takes the release the check read: the seed and the list
  // are fetched once.
  std::vector<std::string> fetched;
  size_t seeds = 0, lists = 0;
  for (const RequestRecord& r : server.Requests()) {
    if (r.path.rfind("/files/", 0) == 0) fetched.push_back(r.path);
    seeds += r.path == "/qzrt_release_downloader.data";
    lists += r.path == "/allfilelist.data";
  }
  EXPECT_EQ(seeds, 1u);
  EXPECT_EQ(lists, 1u);
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"/files/maps/world.pak", "/files/readme.txt"}));
  ExpectTree(files);

  const ProgramResult again = Get({});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(Contains(again.out, "\nup to date: all 3 files of the release are in place\n")) << again.out;
  EXPECT_FALSE(Contains(again.out, "updated ")) << again.out;
}

// The space an update asks for is its own, not 35 GB: one that needs more
// than the volume has free is refused with both figures, before it fetches.
TEST_F(TarvoGet, AnUpdateLargerThanTheFreeSpaceIsRefusedBeforeItFetches) {
  Publish({{"a.txt", "a"}});
  ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
  WriteListAndSeed(release.path(), server.Url(""),
                   "<?xml version=\"1.0\"?>\n<Root><Exist>\n" + ListEntryXml(0, "a.txt", "a") +
                       "<File id=\"1\" name=\"huge.pak\" size=\"1125899906842624\" md5=\"" + std::string(32, '0') +
                       "\"/>\n</Exist></Root>\n");
  server.ClearRequests();
  const ProgramResult run = RunProgram(TARVO_GET_PATH, {"--server", server.Url(""), game}, scratch.path());
  EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
  EXPECT_TRUE(Contains(Plain(run.out), "update of 1 file (of 2)\nto fetch: 1073741824.0 MB\n")) << run.out;
  EXPECT_TRUE(Contains(run.err, "not enough space for the update on ")) << run.err;
  EXPECT_TRUE(Contains(run.err, ": 1073741824.0 MB needed, ")) << run.err;
  for (const RequestRecord& r : server.Requests()) EXPECT_NE(r.path.rfind("/files/", 0), 0u) << r.path;
}

// A server that is down hands over to the next one given.
TEST_F(TarvoGet, SeveralServersAreTriedInTurn) {
  const std::vector<TreeFile> files = {{"a.txt", "a"}, {"b/c.bin", RandomBytes(5000, 11)}};
  Publish(files);
  const std::string dead = "http://127.0.0.1:" + std::to_string(ClosedPort());
  std::vector<std::string> all = {"--server", dead + " " + server.Url(""), "--skip-space-check", "--no-install", game};
  const ProgramResult run = RunProgram(TARVO_GET_PATH, all, scratch.path());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectTree(files);
}

TEST_F(TarvoGet, UsageErrorsAndRefusedFoldersExitTwo) {
  WriteFile(target / "plain-file", "x");
  // A folder whose work folder cannot be made: refused before any run.
  platform::CreateDirectoryOne(target / "no-work-folder");
  WriteFile(target / "no-work-folder/DL", "a file where the work folder goes");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "folder is missing"},
      {{"--bogus", game}, "unknown option"},
      {{"--limit"}, "needs a value"},
      {{"--limit", "fast", game}, "--limit"},
      {{"--limit=-5", game}, "--limit"},
      {{"--quiet=yes", game}, "takes no value"},
      {{game, target / "other"}, "only one folder"},
      {{"--skip-space-check", target / "plain-file/sub"}, "The download folder does not exist"},
      {{"--skip-space-check", target / "no-work-folder"}, "tarvo-get: cannot write to "},
      // Servers and packages are http or https URLs, refused before anything is fetched.
      {{"--server", "T1", game}, "--server takes http:// or https:// URLs, not T1"},
      {{"--server", "gopher://127.0.0.1:6379/_FLUSHALL", game}, "--server takes http"},
      {{"--server", server.Url("") + " dict://127.0.0.1:11211/stat", game}, "--server takes http"},
      {{"--server=telnet://127.0.0.1:23", game}, "--server takes http"},
      {{"--server", "", game}, "--server takes http"},
      {{"--package", "ftp://127.0.0.1/QZClient.zip", game}, "--package takes http"},
      {{"--package=file:///etc/passwd", game}, "--package takes http"},
      {{"--package", server.Url("/QZClient.zip") + " tftp://127.0.0.1/x", game}, "--package takes http"},
      {{"--package", "C:/games/QZClient.zip", game}, "--package takes http"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramResult run = RunProgram(TARVO_GET_PATH, c.args, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(server.Requests().empty());
  const ProgramResult help = RunProgram(TARVO_GET_PATH, {"--help"}, scratch.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "usage: tarvo-get"));
}

// A slow server makes the run last long enough for the periodic line.
TEST_F(TarvoGet, PlainOutputHasStateLinesAndPeriodicProgressWithoutCarriageReturns) {
  const std::vector<TreeFile> files = {{"big.bin", RandomBytes(3 * 1048576, 11)}};
  Publish(files);
  server.SetThrottle(400 * 1024);
  const ProgramResult run = Get({"--no-install"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectTree(files);
  EXPECT_FALSE(Contains(run.out, "\r"));
  // Entering the download, at least one periodic line with the ETA, the end.
  const size_t entered = run.out.find("downloading ");
  const size_t periodic = run.out.find(" left  0/1 files  big.bin\n");
  const size_t done = run.out.find("Download complete.\n");
  ASSERT_NE(entered, std::string::npos) << run.out;
  ASSERT_NE(periodic, std::string::npos) << run.out;
  ASSERT_NE(done, std::string::npos) << run.out;
  EXPECT_LT(entered, periodic);
  EXPECT_LT(periodic, done);
  EXPECT_TRUE(Contains(run.out, "1 file, 3.00 MB in ")) << run.out;
}

TEST_F(TarvoGet, UnpacksPackagesAndKeepsOneThatFails) {
  const std::vector<TreeFile> items = {{"pkg/one.txt", "one"}, {"two.txt", RandomBytes(4000, 12)}};
  std::string damaged = StoredZip({{"three.txt", RandomBytes(4000, 13)}});
  damaged[100] = static_cast<char>(damaged[100] ^ 0x55);  // inside the stored data: a CRC failure
  const struct {
    const char* name;
    bool withDamaged;
    bool install;
    int code;
  } cases[] = {
      {"one good archive", false, true, 0},
      {"a good and a damaged archive", true, true, 3},
      {"--no-install", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, rel, dst;
    std::vector<TreeFile> tree = {{"qzrt-package-1.zip", StoredZip(items)}, {"keep.txt", "k"}};
    if (c.withDamaged) tree.push_back({"qzrt-package-2.zip", damaged});
    WriteTree(src.path(), tree);
    TestHttpServer host(rel.path());
    ASSERT_EQ(
        RunProgram(TARVO_PUBLISH_PATH, {src.path(), rel.path(), "--base", host.Url(""), "--quiet"}, scratch.path())
            .exitCode,
        0);
    std::vector<std::string> args = {"--server", host.Url(""), "--skip-space-check"};
    if (!c.install) args.push_back("--no-install");
    args.push_back(dst.path());
    ProgramResult run = RunProgram(TARVO_GET_PATH, args, scratch.path());
    run.out = Plain(run.out);
    run.err = Plain(run.err);
    EXPECT_EQ(run.exitCode, c.code) << run.out << run.err;

    EXPECT_EQ(platform::PathExists(dst / "qzrt-package-1.zip"), !c.install);
    EXPECT_EQ(ReadFile(dst / "pkg/one.txt"), c.install ? "one" : "");
    EXPECT_EQ(Contains(run.out, "Unpacking and installing package qzrt-package-1.zip"), c.install) << run.out;
    if (c.withDamaged) {
      EXPECT_TRUE(platform::PathExists(dst / "qzrt-package-2.zip"));
      EXPECT_EQ(Contains(run.err, "qzrt-package-2.zip could not be unpacked"), c.install) << run.err;
    }
  }
}

TEST_F(TarvoGet, TelemetryOnlyWhenAskedForAtTheMomentsOfTheRun) {
  Publish({{"qzrt-package-1.zip", StoredZip({{"one.txt", "one"}})}});
  CollectTelemetry();
  const ProgramResult unasked = Get({});
  ASSERT_EQ(unasked.exitCode, 0) << unasked.out << unasked.err;
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(Contains(unasked.out, "post string: "));

  const ProgramResult installed = Get({"--telemetry"});
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "succeed"}));
  // The posts' lines carry the machine's address: in the run's log only.
  EXPECT_FALSE(Contains(installed.out, "post string: ")) << installed.out;
  const std::string logged = ReadFile(LineAfter(installed.out, "log: "));
  EXPECT_TRUE(Contains(logged, "post string: {\"records\":[{\"value\":\"{'game':'QZ'")) << logged;
  EXPECT_TRUE(Contains(logged, "'download':'begin'}")) << logged;
  EXPECT_TRUE(Contains(logged, "'download':'succeed'}")) << logged;
  ASSERT_EQ(reports.Requests().size(), 1u);
  EXPECT_TRUE(Contains(RawRequestBody(reports.Requests()[0]), "\"type\":\"Install\"")) << reports.Requests()[0];

  // A failed run reports the failure and sends no install report.
  server.ClearRequests();
  platform::DeleteFileAt(release / "qzrt_release_downloader.data");
  const ProgramResult failed = Get({"--telemetry"});
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "fail"}));
  EXPECT_EQ(reports.Requests().size(), 1u);
  // Over the installed game the check found no release: its log, the one
  // named, holds both events.
  const std::string failedLog = ReadFile(LineAfter(failed.err, "log: "));
  EXPECT_TRUE(Contains(failedLog, "'download':'begin'}")) << failed.err;
  EXPECT_TRUE(Contains(failedLog, "'download':'fail'}")) << failed.err;
}

// Under --quiet with --telemetry, standard output holds what the README
// promises and nothing else: nothing for a per-file run, the archive's path
// as the only (so the last) line for a package run.
TEST_F(TarvoGet, TelemetryLeavesQuietOutputAsPromised) {
  Publish({{"qzrt-package-1.zip", StoredZip({{"one.txt", "one"}})}});
  WriteFile(release / "client.zip", StoredZip({{"two.txt", "two"}}));
  CollectTelemetry();
  const ProgramResult files = Get({"--quiet", "--telemetry"});
  ASSERT_EQ(files.exitCode, 0) << files.out << files.err;
  EXPECT_EQ(files.out, "");
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "succeed"}));

  server.ClearRequests();
  const ProgramResult package = RunProgram(
      TARVO_GET_PATH,
      {"--package", server.Url("/client.zip"), "--skip-space-check", "--quiet", "--telemetry", target / "pkg"},
      scratch.path());
  ASSERT_EQ(package.exitCode, 0) << package.out << package.err;
  const std::string out = Plain(package.out);
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(ReadFile(out.substr(0, out.size() - 1)), ReadFile(release / "client.zip"));
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "succeed"}));
}

TEST_F(TarvoGet, LaunchStartsTheLauncherOrExitsOneWithoutIt) {
  // A missing launcher first: the release has none.
  Publish({{"readme.txt", "hello"}});
  const ProgramResult missing = Get({"--launch"});
  EXPECT_EQ(missing.exitCode, 1) << missing.out << missing.err;
  EXPECT_TRUE(Contains(missing.err, "Launcher.exe")) << missing.err;

#ifdef _WIN32
  // Any real program will do; this one prints its usage and ends.
  const std::string launcher = ReadFile(CommandPath(TARVO_PUBLISH_PATH));
#else
  const std::string launcher = "#!/bin/sh\necho started > launched.txt\n";
#endif
  ASSERT_FALSE(launcher.empty());
  Publish({{"readme.txt", "hello"}, {"Launcher.exe", launcher}});
  const ProgramResult run = Get({"--launch"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out, "started ")) << run.out;
#ifndef _WIN32
  // It runs detached, in the game folder.
  for (int i = 0; i < 100 && ReadFile(game + "/launched.txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFile(game + "/launched.txt"), "started\n");
#endif
}

// An unattended install ends registered like one from the window. The
// program finds the test's user folders (redirected in the registry on
// Windows, in the environment on POSIX).
TEST_F(TarvoGet, RegisterEndsTheInstallRegisteredWithShortcuts) {
  TestUserFolders folders;
  folders.ForgetMachineKey(VodoZorezire::kInstallKey);
  folders.ForgetMachineKey(VodoZorezire::kUninstallKey);
  game = target / "games/天涯 Tarvo";
  Publish({{"Launcher.exe", "launcher"}, {"logo.ico", "icon"}});
  EXPECT_EQ(Get({"--register", "--no-install"}).exitCode, 2);

  const ProgramResult run = Get({"--register"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string dir = Native(game);
  platform::RegistryKey entry;
  ASSERT_TRUE(entry.Open(platform::RegistryRoot::LocalMachine, VodoZorezire::kUninstallKey, false));
  std::string location;
  uint32_t kilobytes = 0;
  EXPECT_TRUE(entry.GetString("InstallLocation", &location));
  EXPECT_EQ(location, dir);
  EXPECT_TRUE(entry.GetDword("EstimatedSize", &kilobytes));
  EXPECT_EQ(kilobytes, 1u);  // 12 bytes, rounded up

  const std::string desktopLink = VodoZorezire::DesktopShortcutPath();
  EXPECT_TRUE(Contains(run.out, "shortcut: " + desktopLink + "\n")) << run.out;
  platform::ShellLinkFields link;
  ASSERT_TRUE(platform::LoadShellLink(desktopLink, &link));
  EXPECT_EQ(link.target, dir + platform::NativeSeparator() + "Launcher.exe");
  EXPECT_EQ(link.workingDirectory, dir);
  for (const char* name : {"Tarvo", "Uninstall"})
    EXPECT_TRUE(platform::PathExists(VodoZorezire::StartMenuFolder() + platform::NativeSeparator() + name +
                                     platform::ShellLinkExtension()))
        << name;
}

// A user without a desktop folder still gets the game registered, and is
// told that no desktop shortcut was made instead of being shown its path.
TEST_F(TarvoGet, RegisterWithoutADesktopFolderSaysNoShortcutWasMade) {
  TestUserFolders folders;
  folders.ForgetMachineKey(VodoZorezire::kInstallKey);
  folders.ForgetMachineKey(VodoZorezire::kUninstallKey);
  ASSERT_TRUE(platform::RemoveDirectoryAt(folders.desktop()));
  Publish({{"Launcher.exe", "launcher"}, {"logo.ico", "icon"}});

  const ProgramResult run = Get({"--register"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_FALSE(Contains(run.out, "shortcut: ")) << run.out;
  EXPECT_TRUE(Contains(run.err, "tarvo-get: no desktop shortcut made: ")) << run.err;
  EXPECT_FALSE(platform::PathExists(folders.desktop()));
  EXPECT_TRUE(Contains(run.out, "start menu: " + VodoZorezire::StartMenuFolder() + "\n")) << run.out;
  platform::RegistryKey entry;
  EXPECT_TRUE(entry.Open(platform::RegistryRoot::LocalMachine, VodoZorezire::kUninstallKey, false));
}

#ifndef _WIN32

// Two downloads on one folder would move each other's partial files into
// place. The second is refused at once, naming the folder, and the first
// completes the folder as listed.
TEST_F(TarvoGet, ASecondProcessOnTheSameFolderIsRefused) {
  const std::vector<TreeFile> files = {{"big.bin", RandomBytes(3 * 1048576, 31)}, {"small.bin", "small"}};
  Publish(files);
  server.SetThrottle(1048576);
  BackgroundRun first({"--server", server.Url(""), "--skip-space-check", "--no-install", game}, scratch.path());
  ASSERT_TRUE(first.WaitFor([&] { return platform::FileSize64(game + "/big.bin.tmp") > 0; }));
  const ProgramResult second = Get({"--no-install"});
  EXPECT_EQ(second.exitCode, 2) << second.out << second.err;
  EXPECT_TRUE(Contains(second.err, "tarvo-get: another download is using " + game + ";")) << second.err;
  EXPECT_EQ(first.Wait(), 0) << first.Out() << first.Err();
  ExpectTree(files);
}

// The pause cuts the transfer under way short and keeps what arrived; the
// next run completes the file.
// Through the proxy the environment names, with no option given: every
// request the server sees came through the proxy; --proxy none goes direct.
TEST_F(TarvoGet, TheSystemsProxyCarriesEveryRequestAndNoneGoesDirect) {
  if (!ProxyProcess::Available()) GTEST_SKIP() << "tinyproxy is not installed";
  TempDir proxyDir;
  ProxyProcess proxy(proxyDir.path());
  ASSERT_TRUE(proxy.started());
  const std::vector<TreeFile> files = GameTree();
  Publish(files);
  SetEnvironment("http_proxy", proxy.Url());
  SetEnvironment("no_proxy", "");
  const ProgramResult run = Get({"--no-install"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectTree(files);
  const std::string log = proxy.Log();
  const std::string origin = server.Url("");
  size_t proxied = 0;
  for (size_t at = log.find(" " + origin + "/"); at != std::string::npos; at = log.find(" " + origin + "/", at + 1))
    ++proxied;
  EXPECT_EQ(proxied, server.Requests().size()) << log;
  EXPECT_GT(proxied, files.size());

  const size_t before = proxy.Log().size();
  server.ClearRequests();
  game = target / "direct";
  const ProgramResult direct = Get({"--no-install", "--proxy", "none"});
  SetEnvironment("http_proxy", "");
  ASSERT_EQ(direct.exitCode, 0) << direct.err;
  EXPECT_EQ(proxy.Log().size(), before);
  EXPECT_FALSE(server.Requests().empty());
}

// Everything the run's logs hold, one after another.
std::string RunLogs(const std::string& game) {
  std::string text;
  std::vector<std::string> names;
  platform::ListDirectory(game + "/DL/Logs", &names);
  for (const std::string& name : names) text += ReadFile(game + "/DL/Logs/" + name);
  return text;
}

// A proxy that cannot be reached gets its own message, which names the
// proxy by scheme, host and port only: its user name and password appear
// neither on the console nor in the log, however they are written (an
// unencoded '/', '@', '?' or '#' once cut the masking short; the display
// rule itself is tested with such URLs beside the proxy set-up).
TEST_F(TarvoGet, AFailingProxyIsNamedAsTheCause) {
  Publish({{"a.txt", "a"}});
  const std::string hostPort = "127.0.0.1:" + std::to_string(ClosedPort());
  for (const std::string userInfo : {"player:hunter2", "player:hun/ter2", "pl@yer:h#u?n/t@er2", "player:"}) {
    SCOPED_TRACE(userInfo);
    std::error_code ignored;
    std::filesystem::remove_all(game + "/DL/Logs", ignored);
    const ProgramResult run = Get({"--no-install", "--proxy", "http://" + userInfo + "@" + hostPort});
    for (const std::string& secret : {std::string("hun"), std::string("player"), std::string("yer")})
      EXPECT_FALSE(Contains(run.err + run.out, secret)) << secret;
    // A '/', '?' or '#' ends a URL's authority: such a URL names no proxy
    // host and port, and the option refuses it before anything is fetched.
    if (userInfo.find_first_of("/?#") != std::string::npos) {
      EXPECT_EQ(run.exitCode, 2) << run.err;
      EXPECT_TRUE(server.Requests().empty());
      continue;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, "refused or failed the connection (check it, or try --proxy none)")) << run.err;
    EXPECT_TRUE(Contains(run.err, "the proxy http://" + hostPort + " ")) << run.err;
    const std::string logs = RunLogs(game);
    EXPECT_TRUE(Contains(logs, "PROXY::The proxy http://" + hostPort + " failed")) << logs;
    for (const std::string& secret : {std::string("hun"), std::string("player"), std::string("yer")})
      EXPECT_FALSE(Contains(run.err + run.out + logs, secret)) << secret;
    EXPECT_TRUE(server.Requests().empty());
  }
  EXPECT_EQ(Get({"--proxy", "ftp://x:1"}).exitCode, 2);
}

TEST_F(TarvoGet, InterruptPausesAndExitsFour) {
  const std::vector<TreeFile> files = {{"part.bin", RandomBytes(800 * 1024, 14)}};
  Publish(files);
  server.SetThrottle(100 * 1024);
  CollectTelemetry();
  BackgroundRun run({"--server", server.Url(""), "--skip-space-check", "--no-install", "--telemetry", game},
                    scratch.path());
  ASSERT_TRUE(run.WaitFor([&] { return platform::FileSize64(game + "/part.bin.tmp") > 50000; }));
  run.Interrupt();
  EXPECT_EQ(run.Wait(), 4) << run.Out() << run.Err();
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin", "pause_dl"}));
  // The console tells what a pause does: it takes a moment, and the next
  // run resumes; never that it "may take several minutes".
  EXPECT_TRUE(Contains(run.Err(), "tarvo-get: pausing… (Ctrl-C again")) << run.Err();
  EXPECT_TRUE(Contains(run.Err(), "\ntarvo-get: paused: run again to resume\n")) << run.Err();
  EXPECT_FALSE(Contains(run.Out(), "few minutes")) << run.Out();
  EXPECT_FALSE(platform::PathExists(game + "/part.bin"));
  const std::string kept = ReadFile(game + "/part.bin.tmp");
  EXPECT_GT(kept.size(), 50000u);
  EXPECT_TRUE(kept == files[0].bytes.substr(0, kept.size()));

  server.SetThrottle(0);
  const ProgramResult again = Get({"--no-install"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  ExpectTree(files);
}

// A second Ctrl-C does not wait for the transfer; its bytes are resumed.
TEST_F(TarvoGet, SecondInterruptQuitsAtOnceAndTheNextRunResumes) {
  const std::vector<TreeFile> files = {{"big.bin", RandomBytes(4 * 1048576, 15)}};
  Publish(files);
  server.SetThrottle(300 * 1024);
  BackgroundRun run({"--server", server.Url(""), "--skip-space-check", "--no-install", game}, scratch.path());
  ASSERT_TRUE(run.WaitFor([&] { return platform::FileSize64(game + "/big.bin.tmp") > 100000; }));
  run.Interrupt();
  ASSERT_TRUE(run.WaitFor([&] { return Contains(run.Err(), "Ctrl-C again"); })) << run.Err();
  run.Interrupt();
  EXPECT_EQ(run.Wait(), 4);
  const int64_t kept = platform::FileSize64(game + "/big.bin.tmp");
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 4 * 1048576);

  server.SetThrottle(0);
  server.ClearRequests();
  const ProgramResult again = Get({"--no-install"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  ExpectTree(files);
  bool resumed = false;
  for (const RequestRecord& r : server.RequestsFor("/files/big.bin"))
    resumed = resumed || (r.range.rfind("bytes=", 0) == 0 && r.range != "bytes=0-");
  EXPECT_TRUE(resumed);
}

// The process killed at any moment leaves no file at its final name that is
// not the listed file, and no mark in the completion record for a file that
// is not there: a finished file takes its name only once its bytes are on
// disk, and its mark only after that. A run after all the kills completes
// the folder byte for byte.
TEST_F(TarvoGet, KilledAtRandomMomentsNeverLeavesAWrongFileAndTheNextRunCompletes) {
  std::vector<TreeFile> files;
  for (int i = 0; i < 200; ++i)
    files.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i), RandomBytes(i * 61 % 20000, 100 + i)});
  files.push_back({"big.bin", RandomBytes(3 * 1048576 + 7, 99)});  // resumed from its partial file
  Publish(files);
  std::map<std::string, std::string> listed;
  for (const TreeFile& f : files) listed[f.name] = f.bytes;

  std::mt19937 random(16);
  std::uniform_int_distribution<int> moment(20, 350);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    BackgroundRun run({"--server", server.Url(""), "--skip-space-check", "--no-install", "--quiet", game},
                      scratch.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    run.Signal(SIGKILL);
    run.Wait();
    for (const auto& f : listed) {
      const std::string path = game + "/" + f.first;
      if (platform::PathExists(path)) EXPECT_TRUE(ReadFile(path) == f.second) << f.first;
    }
    std::istringstream record(ReadFile(game + "/DL/download.ini"));
    for (std::string line; std::getline(record, line);) {
      // "name=1,<size>,<MD5>": marked done with what the file was accepted with.
      const size_t mark = line.find('=');
      if (line.empty() || line[0] == '[' || mark == std::string::npos || line.compare(mark, 2, "=1") != 0) continue;
      const std::string name = line.substr(0, mark);
      EXPECT_TRUE(ReadFile(game + "/" + name) == listed[name]) << "marked: " << name;
    }
  }
  const ProgramResult last = Get({"--no-install"});
  ASSERT_EQ(last.exitCode, 0) << last.out << last.err;
  ExpectTree(files);
}

// The spans ("first-last") of the partial package that a package run's
// record names as on disk.
std::vector<std::pair<int64_t, int64_t>> RecordedPackageSpans(const std::string& folder) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  std::istringstream record(ReadFile(folder + "/DL/package.ini"));
  for (std::string line; std::getline(record, line);) {
    if (line.rfind("Done=", 0) != 0) continue;
    std::istringstream list(line.substr(5));
    for (std::string span; std::getline(list, span, ',');)
      spans.push_back({std::atoll(span.c_str()), std::atoll(span.c_str() + span.find('-') + 1)});
  }
  return spans;
}

// A package run killed at any moment: nothing stands at the package's name
// but the package, the record never names a byte of the partial package
// that is not the package's, and the run after the kills completes it
// without asking again for a byte the record names. A pause first leaves
// bytes of every range named, which the kills must not lose.
TEST_F(TarvoGet, APackageRunKilledAtRandomMomentsKeepsWhatItNamedAndLeavesNoWrongPackage) {
  const std::string package = StoredZip({{"big.bin", RandomBytes(40 * 1048576 + 5, 61)}});
  WriteFile(release / "pkg.zip", package);
  const std::string folder = target / "pkg";
  const std::vector<std::string> args = {"--package", server.Url("/pkg.zip"), "--skip-space-check", "--quiet", folder};
  // Each range of 8 MiB takes eight seconds: no run below ends one.
  server.SetThrottle(1048576);
  {
    BackgroundRun paused(args, scratch.path());
    ASSERT_TRUE(paused.WaitFor([&] { return server.BytesSent() > 1048576; }));
    paused.Interrupt();
    EXPECT_EQ(paused.Wait(), 4) << paused.Out() << paused.Err();
  }
  const std::vector<std::pair<int64_t, int64_t>> named = RecordedPackageSpans(folder);
  ASSERT_FALSE(named.empty());
  std::mt19937 random(17);
  std::uniform_int_distribution<int> moment(100, 2500);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    BackgroundRun run(args, scratch.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    run.Signal(SIGKILL);
    run.Wait();
    if (platform::PathExists(folder + "/QZClient.zip")) EXPECT_TRUE(ReadFile(folder + "/QZClient.zip") == package);
    const std::vector<std::pair<int64_t, int64_t>> spans = RecordedPackageSpans(folder);
    if (spans.empty()) continue;
    const std::string partial = ReadFile(folder + "/QZClient.zip.tmp");
    ASSERT_EQ(partial.size(), package.size());
    for (const auto& span : spans) {
      const size_t at = static_cast<size_t>(span.first), n = static_cast<size_t>(span.second - span.first + 1);
      EXPECT_TRUE(partial.compare(at, n, package, at, n) == 0) << span.first << "-" << span.second;
    }
  }
  const std::vector<std::pair<int64_t, int64_t>> kept = RecordedPackageSpans(folder);
  EXPECT_EQ(kept, named);
  server.SetThrottle(0);
  server.ClearRequests();
  const ProgramResult last = RunProgram(TARVO_GET_PATH, args, scratch.path());
  ASSERT_EQ(last.exitCode, 0) << last.out << last.err;
  EXPECT_TRUE(ReadFile(folder + "/QZClient.zip") == package);
  for (const RequestRecord& r : server.RequestsFor("/pkg.zip")) {
    if (r.method != "GET") continue;
    const int64_t first = std::atoll(r.range.c_str() + 6),
                  lastByte = std::atoll(r.range.c_str() + r.range.find('-') + 1);
    for (const auto& span : kept) EXPECT_TRUE(lastByte < span.first || first > span.second) << r.range;
  }
}
#endif

// A package is done only when its archive reads and every entry has its
// CRC-32: a record may name bytes that are not the package's (a valid
// record over a partial file another program wrote into). The entries that
// fail are fetched again from the first server; an archive whose directory
// does not read fails the run.
TEST_F(TarvoGet, APackageIsDoneOnlyWhenItsArchiveReadsWithEveryChecksum) {
  const std::string package = StoredZip(
      {{"a.bin", RandomBytes(300000, 71)}, {"b/b.bin", RandomBytes(400000, 72)}, {"c.txt", std::string(200000, 'c')}});
  WriteFile(release / "pkg.zip", package);
  const std::string folder = target / "pkg";
  const std::vector<std::string> args = {"--package", server.Url("/pkg.zip"), "--skip-space-check", "--quiet", folder};
  // A run whose ranges all break off leaves the record of this version.
  server.SetFault("/pkg.zip", Fault::DropAfterBytes(1000).OnlyFor("GET"));
  ASSERT_EQ(RunProgram(TARVO_GET_PATH, args, scratch.path()).exitCode, 1);
  server.ClearFaults();
  const std::string recorded = ReadFile(folder + "/DL/package.ini");
  const std::string version = recorded.substr(0, recorded.find("\nDone=") + 1);
  ASSERT_NE(version.find("Size=" + std::to_string(package.size())), std::string::npos) << recorded;
  const size_t secondEntry = package.find(std::string("PK\x03\x04", 4), 1);
  const struct {
    const char* damage;
    size_t at;
    bool repaired;
  } cases[] = {
      {"an entry's data", 150000, true},
      {"a local header", secondEntry + 14, true},
      {"the last entry's data", package.size() - 22 - 300, true},
      {"the central directory", package.rfind(std::string("PK\x05\x06", 4)) + 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    std::string partial = package;
    for (size_t i = 0; i < 4; ++i) partial[c.at + i] = static_cast<char>(partial[c.at + i] ^ 0x5A);
    platform::DeleteFileAt(folder + "/QZClient.zip");
    WriteFile(folder + "/QZClient.zip.tmp", partial);
    WriteFile(folder + "/DL/package.ini", version + "Done=0-" + std::to_string(package.size() - 1) + "\n");
    const ProgramResult run = RunProgram(TARVO_GET_PATH, args, scratch.path());
    if (c.repaired) {
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_TRUE(ReadFile(folder + "/QZClient.zip") == package);
    } else {
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_TRUE(Contains(run.err, "is damaged: the archive does not read")) << run.err;
    }
  }
}

}  // namespace
}  // namespace testing_support
