// Updates by blocks, run as a player would: a release published, installed
// with tarvo-get, changed and published again, updated; each file checked
// byte for byte and the bytes the server sent weighed against the change.
#include <gtest/gtest.h>

#include <functional>

#include "core/block_map.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace testing_support {
namespace {

constexpr size_t kBlock = VodoZorezire::kBlockMapBlockSize;
const std::string kPak = "data/资源.pak";  // a code-page-936 name in the list

class DeltaUpdate : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }

  void Publish(const std::vector<TreeFile>& files) {
    for (const std::string& name : published) platform::DeleteFileAt(source / name);
    published.clear();
    for (const TreeFile& f : files) published.push_back(f.name);
    WriteTree(source.path(), files);
    const ProgramResult run = RunProgram(
        TARVO_PUBLISH_PATH, {source.path(), release.path(), "--base", server.Url(""), "--quiet"}, scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // The update's run; the body bytes the server sent for it.
  uint64_t Get() {
    const uint64_t before = server.BytesSent();
    const ProgramResult run =
        RunProgram(TARVO_GET_PATH, {"--server", server.Url(""), "--skip-space-check", game}, scratch.path());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return server.BytesSent() - before;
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
      // Without an older copy at the name the file comes whole.
      {"renamed", {{kPak, pak}}, {{"data/new.pak", Edited(pak, 5, 10, 5)}}, pak.size() + overhead},
      {"identical under a new name", {{kPak, pak}}, {{"data/copy.pak", pak}}, pak.size() + overhead},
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
  const std::string filePath = "/files/data/%E8%B5%84%E6%BA%90.pak";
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

}  // namespace
}  // namespace testing_support
