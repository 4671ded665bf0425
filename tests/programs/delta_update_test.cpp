// Updates by blocks, run as a player would: a release published, installed
// with tarvo-get, changed and published again, updated; each file checked
// byte for byte and the bytes the server sent weighed against the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "background_run.h"
#include "release/block_map.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace testing_support {
namespace {

constexpr size_t kBlock = VodoZorezire::kBlockMapBlockSize;
const std::string kPak = "data/资源.pak";       // a code-page-936 name in the list
const std::string kPakPath = "/files/" + kPak;  // as the server sees it, decoded

class DeltaUpdate : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }

  // Publishes the files with the release's own server first in the seed
  // (this test's server unless another is named), then any mirrors.
  void Publish(const std::vector<TreeFile>& files, const std::vector<std::string>& servers = {}) {
    for (const std::string& name : published) platform::DeleteFileAt(source / name);
    published.clear();
    for (const TreeFile& f : files) published.push_back(f.name);
    WriteTree(source.path(), files);
    std::vector<std::string> args = {source.path(), release.path(), "--base",
                                     servers.empty() ? server.Url("") : servers.front(), "--quiet"};
    for (size_t i = 1; i < servers.size(); ++i) args.insert(args.end(), {"--mirror", servers[i]});
    const ProgramResult run = RunProgram(TARVO_PUBLISH_PATH, args, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The update's run; the body bytes the server sent for it.
  uint64_t Get(const std::string& from = std::string()) {
    const uint64_t before = server.BytesSent();
    const ProgramResult run = RunProgram(
        TARVO_GET_PATH, {"--server", from.empty() ? server.Url("") : from, "--skip-space-check", game}, scratch.path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return server.BytesSent() - before;
  }

  // The requests for the pak on a server: with a range, and whole.
  static std::pair<int, int> PakGets(const TestHttpServer& on) {
    std::pair<int, int> gets{0, 0};
    for (const RequestRecord& r : on.RequestsFor(kPakPath))
      if (r.method == "GET") ++(r.range.empty() ? gets.second : gets.first);
    return gets;
  }

  void ExpectTree(const std::vector<TreeFile>& files, const char* what) {
    for (const TreeFile& f : files) EXPECT_TRUE(ReadFile(game + "/" + f.name) == f.bytes) << what << ": " << f.name;
  }

  TempDir source, release, target, scratch;
  TestHttpServer server{release.path()};
  std::vector<std::string> published;
  std::string game = target / "game";
};

struct ChangeCase {
  const char* what;
  std::vector<TreeFile> before;
  std::vector<TreeFile> after;
  uint64_t mostSent;  // body bytes, list and maps included
};

std::string Edited(std::string bytes, size_t at, size_t count, unsigned seed) {
  bytes.replace(at, count, RandomBytes(count, seed));
  return bytes;
}

TEST_F(DeltaUpdate, EachKindOfChangeArrivesByteExactForWhatChanged) {
  const std::string pak = RandomBytes(48 * kBlock + 4321, 21);
  const std::string small = RandomBytes(900 * 1024, 22);  // too small for a map
  // The list, the seed and the map (24 bytes a block) cost a few KiB.
  const uint64_t overhead = 16 * 1024;
  const std::vector<ChangeCase> cases = {
      {"in place", {{kPak, pak}}, {{kPak, Edited(pak, 10 * kBlock + 7, 5000, 1)}}, 2 * kBlock + overhead},
      {"insertion near the start",
       {{kPak, pak}},
       {{kPak, pak.substr(0, 3000) + RandomBytes(200000, 2) + pak.substr(3000)}},
       200000 + 2 * kBlock + overhead},
      {"deletion",
       {{kPak, pak}},
       {{kPak, pak.substr(0, 9 * kBlock + 11) + pak.substr(20 * kBlock)}},
       kBlock + overhead},
      {"append", {{kPak, pak}}, {{kPak, pak + RandomBytes(3 * kBlock, 3)}}, 4 * kBlock + overhead},
      {"truncation", {{kPak, pak}}, {{kPak, pak.substr(0, 30 * kBlock + 99)}}, kBlock + overhead},
      {"no map before", {{kPak, small}}, {{kPak, small + RandomBytes(2 * kBlock, 4)}}, 3 * kBlock + overhead},
      // The installed file the new list no longer names is the older copy.
      {"renamed and changed", {{kPak, pak}}, {{"data/new.pak", Edited(pak, 5, 10, 5)}}, kBlock + overhead},
      // Copied from the installed file with that content: nothing fetched.
      {"renamed", {{kPak, pak}}, {{"data/new.pak", pak}}, overhead},
      {"identical under a new name", {{kPak, pak}}, {{kPak, pak}, {"data/copy.pak", pak}}, overhead},
      {"small file under a new name", {{"a.txt", small}}, {{"b/a.txt", small}}, overhead},
      {"shrunk to zero", {{kPak, pak}}, {{kPak, ""}}, overhead},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    game = fresh / "game";
    Publish(c.before);
    Get();
    ExpectTree(c.before, c.what);
    Publish(c.after);
    const uint64_t sent = Get();
    ExpectTree(c.after, c.what);
    EXPECT_LE(sent, c.mostSent);
  }
}

// Whatever goes wrong with the blocks, the update falls back to the whole
// file and ends with the right bytes.
TEST_F(DeltaUpdate, FaultsFallBackToTheWholeFile) {
  const std::string pak = RandomBytes(40 * kBlock, 31);
  const std::string changed = Edited(pak, 20 * kBlock, 100, 32);
  const std::string filePath = kPakPath;
  struct Fault_ {
    const char* what;
    std::function<void()> make;
  };
  auto mapPath = [&] {
    std::vector<std::string> names;
    platform::ListDirectory(release / "files/_blockmaps", &names);
    return names.empty() ? std::string() : release / ("files/_blockmaps/" + names.front());
  };
  const std::vector<Fault_> faults = {
      {"map missing", [&] { platform::DeleteFileAt(mapPath()); }},
      {"map corrupt", [&] { WriteFile(mapPath(), "TVBM garbage"); }},
      {"map of other content under the right name",
       [&] { WriteFile(mapPath(), VodoZorezire::SerializeBlockMap(VodoZorezire::BlockMap())); }},
      {"server ignoring Range", [&] { server.SetFault(filePath, Fault::IgnoringRange().OnlyFor("GET")); }},
      {"range answered from the file's start", [&] { server.SetFault(filePath, Fault::RangeFromFileStart()); }},
  };
  for (const Fault_& f : faults) {
    SCOPED_TRACE(f.what);
    TempDir fresh;
    game = fresh / "game";
    server.ClearFaults();
    Publish({{kPak, pak}});
    Get();
    Publish({{kPak, changed}});
    f.make();
    Get();
    ExpectTree({{kPak, changed}}, f.what);
  }
}

// A server that answers a range rightly in every header but with the wrong
// bytes: the run is asked once more, and a second failure ends the rebuild
// with the whole file.
TEST_F(DeltaUpdate, BlocksThatFailTheirCheckAreFetchedOnceMoreThenTheWholeFile) {
  const std::string pak = RandomBytes(40 * kBlock, 41);
  const std::string changed = Edited(pak, 20 * kBlock + 9, 100, 42);  // one block: one run
  struct Case {
    const char* what;
    int faultyAnswers;
    std::pair<int, int> gets;  // ranged, whole
  };
  for (const Case& c : {Case{"once", 1, {2, 0}}, Case{"every time", -1, {2, 1}}}) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    game = fresh / "game";
    server.ClearFaults();
    Publish({{kPak, pak}});
    Get();
    Publish({{kPak, changed}});
    server.ClearRequests();
    server.SetFault(kPakPath, Fault::MisplacedRange().Times(c.faultyAnswers));
    Get();
    ExpectTree({{kPak, changed}}, c.what);
    EXPECT_EQ(PakGets(server), c.gets);
  }
}

// A mirror that serves another version of the file at the same size: its
// blocks fail their check, the run goes to the next server; when that one's
// blocks fail too, the file is fetched whole.
TEST_F(DeltaUpdate, AMirrorOfAnotherVersionIsCaughtByTheBlocks) {
  TempDir mirrorRoot;
  TestHttpServer mirror{mirrorRoot.path()};
  ASSERT_TRUE(mirror.started());
  const std::string pak = RandomBytes(40 * kBlock, 51);
  const std::string changed = Edited(Edited(pak, 3 * kBlock, 100, 52), 30 * kBlock, 100, 53);
  const std::string otherVersion = Edited(changed, 30 * kBlock, 100, 54);
  // The mirror is the release's first server, so its blocks are asked first.
  const std::vector<std::string> servers = {mirror.Url(""), server.Url("")};
  auto mirrorTheRelease = [&] {
    // File by file: a directory copied over an existing one fails in some
    // standard libraries.
    namespace fs = std::filesystem;
    const fs::path from = fs::u8path(release.path()), to = fs::u8path(mirrorRoot.path());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
      const fs::path target = to / fs::relative(entry.path(), from);
      if (entry.is_directory()) {
        fs::create_directories(target);
        continue;
      }
      fs::remove(target);
      fs::copy_file(entry.path(), target);
    }
    WriteFile(mirrorRoot / ("files/" + kPak), otherVersion);
  };
  for (bool ownAlsoWrong : {false, true}) {
    SCOPED_TRACE(ownAlsoWrong ? "both servers wrong" : "the mirror wrong");
    TempDir fresh;
    game = fresh / "game";
    server.ClearFaults();
    Publish({{kPak, pak}}, servers);
    mirrorTheRelease();
    Get(mirror.Url(""));
    Publish({{kPak, changed}}, servers);
    mirrorTheRelease();
    server.ClearRequests();
    mirror.ClearRequests();
    if (ownAlsoWrong) server.SetFault(kPakPath, Fault::MisplacedRange());
    Get(mirror.Url(""));
    ExpectTree({{kPak, changed}}, "after the update");
    EXPECT_GE(PakGets(mirror).first, 1);
    // With both suspect, the whole file may be asked of the mirror first
    // too; its digest sends the fetch on.
    EXPECT_LE(PakGets(mirror).second, ownAlsoWrong ? 1 : 0);
    EXPECT_GE(PakGets(server).first, 1);
    EXPECT_EQ(PakGets(server).second, ownAlsoWrong ? 1 : 0);
  }
}

// After an update by blocks, what an older program reads is as before: the
// completion record marks the file "name=1,<size>,<MD5>" (a reader of the
// profile's integer sees 1), with the new content's size and digest.
TEST_F(DeltaUpdate, TheRecordAfterARebuildReadsAsBefore) {
  const std::string pak = RandomBytes(30 * kBlock, 61);
  const std::string changed = Edited(pak, 7 * kBlock, 3000, 62);
  Publish({{kPak, pak}});
  Get();
  Publish({{kPak, changed}});
  EXPECT_LT(Get(), 4 * kBlock);
  std::istringstream record(ReadFile(game + "/DL/download.ini"));
  int marks = 0;
  for (std::string line; std::getline(record, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '[') continue;
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(std::atoi(line.c_str() + eq + 1), 1) << line;
    if (line.find(".pak=") == std::string::npos) continue;
    ++marks;
    EXPECT_EQ(line.substr(eq), "=1," + std::to_string(changed.size()) + "," + DigestText(changed));
  }
  EXPECT_EQ(marks, 1);
}

// A repair of a large file with a small damage tells what it fetched: the
// damaged blocks and the map, close to what the server sent, not the file.
TEST_F(DeltaUpdate, ARepairTellsTheBytesItFetchedNotTheFileSize) {
  const std::string pak = RandomBytes(160 * kBlock + 77, 81);
  Publish({{kPak, pak}});
  Get();
  std::string damaged = pak;
  damaged.replace(50 * kBlock + 10, kBlock, RandomBytes(kBlock, 82));
  WriteTree(game, {{kPak, damaged}});
  const uint64_t before = server.BytesSent();
  const ProgramResult repair =
      RunProgram(TARVO_GET_PATH, {"--server", server.Url(""), "--skip-space-check", "--repair", game}, scratch.path());
  const uint64_t sent = server.BytesSent() - before;
  ASSERT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  ExpectTree({{kPak, pak}}, "repaired");
  EXPECT_LT(sent, 4 * kBlock);
  const std::string head = "repaired 1 file: ";
  const size_t at = repair.out.find(head);
  ASSERT_NE(at, std::string::npos) << repair.out;
  std::istringstream figure(repair.out.substr(at + head.size()));
  double value = 0;
  std::string unit;
  figure >> value >> unit;
  ASSERT_EQ(unit, "KB") << repair.out;
  // The figure has three significant digits; the list and the seed are
  // fetched too, and were paced like the blocks.
  const double told = value * 1024;
  EXPECT_GE(told, 2.0 * kBlock * 0.99) << repair.out;
  EXPECT_LE(told, static_cast<double>(sent) * 1.01) << repair.out << " sent " << sent;
}

#ifndef _WIN32
// Killed at random moments while it rebuilds (the map's fetch, the scan,
// the runs' fetch, the copying of the found blocks), the program never
// leaves anything but a published version of the file at the name, and the
// next run completes from the checked blocks of the partial file. A new
// version is published every few kills, so that the kills keep meeting
// rebuilds (and partial files of a version that is no longer listed).
TEST_F(DeltaUpdate, KilledAtRandomMomentsDuringARebuild) {
  std::vector<std::string> versions = {RandomBytes(160 * kBlock + 77, 71)};
  Publish({{kPak, versions.back()}});
  Get();
  server.SetThrottle(256 * 1024);  // the runs take seconds: the kills meet them
  std::mt19937 random(34);
  std::uniform_int_distribution<int> moment(50, 1500);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round % 3 == 0) {
      std::string next = versions.back();
      for (int i = 0; i < 12; ++i)
        next = Edited(next, static_cast<size_t>(i) * 13 * kBlock + 100 + round, 2000, 72 + i + 20 * round);
      versions.push_back(next);
      Publish({{kPak, next}});
    }
    BackgroundRun run({"--server", server.Url(""), "--skip-space-check", "--quiet", game}, scratch.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    run.Signal(SIGKILL);
    run.Wait();
    const std::string at = ReadFile(game + "/" + kPak);
    EXPECT_TRUE(std::find(versions.begin(), versions.end(), at) != versions.end());
  }
  server.SetThrottle(0);
  server.ClearRequests();
  Get();
  ExpectTree({{kPak, versions.back()}}, "after the kills");
  EXPECT_EQ(PakGets(server).second, 0);
}
#endif

}  // namespace
}  // namespace testing_support
