// tarvo-get --verify and --repair over an installed game, as processes
// against a release served on 127.0.0.1: what each kind of damage is
// reported as, that a verify changes nothing, and that a repair fetches only
// what is wrong (the server's log says what it served) and leaves the folder
// as the release describes it, the player's own files untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/files.h"
#include "background_run.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testing_support {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Plain(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

using Tree = std::map<std::string, std::string>;

// Every file under dir but the work folder, by its '/' name; a folder that
// holds nothing shows as the name with a trailing '/'.
Tree Snapshot(const std::string& dir) {
  Tree tree;
  const fs::path root = fs::u8path(dir);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).generic_u8string();
    if (name == "DL" || name.rfind("DL/", 0) == 0) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      if (fs::is_empty(it->path())) tree[name + "/"] = "";
      continue;
    }
    // A pipe is never opened: that would wait for a writer.
    tree[name] = it->is_regular_file() ? ReadFile(dir + "/" + name) : "<not a file>";
  }
  return tree;
}

std::vector<TreeFile> Release() {
  return {
      {"a.txt", "hello"},
      {"sub/b.bin", RandomBytes(200000, 41)},
      {"c.txt", RandomBytes(5000, 42)},
      {"keep.txt", "k"},
      {"qzrt-package-1.zip", StoredZip({{"pk/one.txt", RandomBytes(3000, 43)}, {"pk/two.txt", "two"}})},
  };
}

class TarvoGetVerify : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_TRUE(server.started()); }

  // A fresh source folder each time: a file left out is gone from the release.
  void Publish(const std::vector<TreeFile>& files) {
    TempDir source;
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

  // The game files the server handed out since the last call.
  std::set<std::string> Served() {
    std::set<std::string> names;
    for (const RequestRecord& r : server.Requests())
      if (r.method == "GET" && r.path.rfind("/files/", 0) == 0) names.insert(r.path.substr(7));
    server.ClearRequests();
    return names;
  }

  TempDir release, target, scratch;
  TestHttpServer server{release.path()};
  std::string game;
};

struct DamageCase {
  const char* name;
  std::function<void(const std::string& game, TarvoGetVerify& test)> damage;
  std::vector<const char*> reported;  // lines of the verify's report
  int verifyCode;
  std::set<std::string> fetched;  // what the repair fetches
  Tree extra;                     // the player's files the repair leaves (beside the release's)
  Tree gone;                      // files of the first install the release no longer has
};

void Remove(const std::string& path) { fs::remove_all(fs::u8path(path)); }

#ifndef _WIN32
// What stands at a listed name and is no regular file: never opened (a
// pipe would hold the verify forever), reported damaged, and renamed aside
// by a repair as a folder is (a link is replaced, never what it points to).
std::vector<DamageCase> NotAFileCases() {
  const char* reported = "verified 5 files: 4 intact, 1 damaged, 0 missing";
  return {
      {"a pipe at a file's name",
       [](const std::string& g, TarvoGetVerify&) {
         Remove(g + "/c.txt");
         ASSERT_EQ(::mkfifo((g + "/c.txt").c_str(), 0600), 0);
       },
       {reported, "  damaged: c.txt (a pipe, socket or device stands at its name)"},
       5,
       {"c.txt"},
       {{"c.txt.replaced", "<not a file>"}},
       {}},
      {"a socket at a file's name",
       [](const std::string& g, TarvoGetVerify&) {
         Remove(g + "/keep.txt");
         BindSocketAt(g + "/keep.txt");
       },
       {reported, "  damaged: keep.txt (a pipe, socket or device stands at its name)"},
       5,
       {"keep.txt"},
       {{"keep.txt.replaced", "<not a file>"}},
       {}},
      {"a link at a file's name, to the right bytes",
       [](const std::string& g, TarvoGetVerify&) {
         fs::rename(fs::u8path(g + "/a.txt"), fs::u8path(g + "/mine.txt"));
         fs::create_symlink("mine.txt", fs::u8path(g + "/a.txt"));
       },
       {"verified 5 files: 4 intact, 1 damaged, 0 missing", "1 file the release does not name", "\n  mine.txt\n",
        "  damaged: a.txt (a link stands at its name)"},
       5,
       {"a.txt"},
       {{"mine.txt", "hello"}},
       {}},
  };
}
#endif

TEST_F(TarvoGetVerify, EachKindOfDamageIsReportedThenRepairedFetchingOnlyWhatIsWrong) {
  const std::vector<TreeFile> republished = {
      {"sub/b.bin", RandomBytes(200001, 51)},  // another size
      {"c.txt", RandomBytes(5000, 52)},        // same size, other content
      {"keep.txt", "k"},
      {"new.txt", "added"},  // a.txt is gone from the release
      Release()[4],
  };
  std::vector<DamageCase> cases = {
      {"missing file",
       [](const std::string& g, TarvoGetVerify&) { Remove(g + "/a.txt"); },
       {"verified 5 files: 4 intact, 0 damaged, 1 missing", "  missing: a.txt (missing)", "a repair would fetch 5 B"},
       5,
       {"a.txt"},
       {},
       {}},
      {"truncated file",
       [](const std::string& g, TarvoGetVerify&) { WriteFile(g + "/sub/b.bin", "cut"); },
       {"verified 5 files: 4 intact, 1 damaged, 0 missing", "  damaged: sub/b.bin (size differs)",
        "a repair would fetch 195 KB"},
       5,
       {"sub/b.bin"},
       {},
       {}},
      {"same-size garbage",
       [](const std::string& g, TarvoGetVerify&) { WriteFile(g + "/c.txt", RandomBytes(5000, 99)); },
       {"verified 5 files: 4 intact, 1 damaged, 0 missing", "  damaged: c.txt (content differs)"},
       5,
       {"c.txt"},
       {},
       {}},
      {"a folder at a file's name",
       [](const std::string& g, TarvoGetVerify&) {
         Remove(g + "/c.txt");
         VodoZorezire::CreateParentDirectories(g + "/c.txt/");
         WriteFile(g + "/c.txt/mine.txt", "the player's");
       },
       {"verified 5 files: 4 intact, 1 damaged, 0 missing", "  damaged: c.txt (a folder stands at its name)"},
       5,
       {"c.txt"},
       {{"c.txt.replaced/mine.txt", "the player's"}},
       {}},
      {"a missing package item",
       [](const std::string& g, TarvoGetVerify&) { Remove(g + "/pk/one.txt"); },
       {"verified 5 files: 4 intact, 0 damaged, 1 missing", "  missing: qzrt-package-1.zip (item pk/one.txt missing)"},
       5,
       {"qzrt-package-1.zip"},
       {},
       {}},
      {"a damaged package item",
       [](const std::string& g, TarvoGetVerify&) { WriteFile(g + "/pk/two.txt", "TWO"); },
       {"verified 5 files: 4 intact, 1 damaged, 0 missing", "  damaged: qzrt-package-1.zip (item pk/two.txt damaged)"},
       5,
       {"qzrt-package-1.zip"},
       {},
       {}},
      // As the updater program leaves it: the archive fetched whole, never
      // unpacked. Its items are not installed; the repair fetches nothing
      // and unpacks it.
      {"a package never unpacked",
       [](const std::string& g, TarvoGetVerify&) {
         Remove(g + "/pk");
         Remove(g + "/DL/packages");
         WriteFile(g + "/qzrt-package-1.zip", Release()[4].bytes);
       },
       {"verified 5 files: 4 intact, 0 damaged, 1 missing",
        "  missing: qzrt-package-1.zip (never unpacked: its items are not installed)", "a repair would fetch 0 B"},
       5,
       {},
       {},
       {}},
      {"the completion record deleted",
       [](const std::string& g, TarvoGetVerify&) { Remove(g + "/DL/download.ini"); },
       {"verified 5 files: 5 intact, 0 damaged, 0 missing"},
       0,
       {},
       {},
       {}},
      // Nothing vouches for the unpacked items any more: the package is
      // fetched and unpacked again, nothing else.
      {"the work folder deleted",
       [](const std::string& g, TarvoGetVerify&) { Remove(g + "/DL"); },
       {"verified 5 files: 4 intact, 0 damaged, 1 missing", "2 files the release does not name",
        "  missing: qzrt-package-1.zip (no list of what it installed)"},
       5,
       {"qzrt-package-1.zip"},
       {},
       {}},
      {"a re-published release",
       [&republished](const std::string&, TarvoGetVerify& t) { t.Publish(republished); },
       {"verified 5 files: 2 intact, 2 damaged, 1 missing", "1 file the release does not name",
        "  damaged: sub/b.bin (size differs)", "  damaged: c.txt (content differs)", "  missing: new.txt (missing)",
        "\n  a.txt\n"},
       5,
       {"sub/b.bin", "c.txt", "new.txt"},
       {{"a.txt", "hello"}},
       {}},
      {"a file of the player's own",
       [](const std::string& g, TarvoGetVerify&) { WriteFile(g + "/sub/save.dat", "my save"); },
       {"verified 5 files: 5 intact, 0 damaged, 0 missing", "1 file the release does not name", "\n  sub/save.dat\n"},
       0,
       {},
       {{"sub/save.dat", "my save"}},
       {}},
      // The window's channel tag is the program's own, not the player's.
      {"the window's tag file",
       [](const std::string& g, TarvoGetVerify&) {
         VodoZorezire::CreateParentDirectories(g + "/Data/");
         WriteFile(g + "/Data/xvedf", "DjJosnr=");
       },
       {"verified 5 files: 5 intact, 0 damaged, 0 missing"},
       0,
       {},
       {{"Data/xvedf", "DjJosnr="}},
       {}},
  };
#ifndef _WIN32
  for (DamageCase& c : NotAFileCases()) cases.push_back(std::move(c));
#endif
  for (size_t i = 0; i < cases.size(); ++i) {
    const DamageCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Publish(Release());
    game = target / ("games/" + std::to_string(i));
    ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
    const bool republish = std::string(c.name) == "a re-published release";
    Tree expected = republish ? Tree() : Snapshot(game);
    c.damage(game, *this);
    if (republish) {
      TempDir fresh;
      std::string kept = game;
      game = fresh.path();
      ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
      expected = Snapshot(game);
      game = kept;
    }
    for (const auto& f : c.extra) expected[f.first] = f.second;
    Served();

    const Tree damaged = Snapshot(game);
    const ProgramResult verify = Get({"--verify"});
    EXPECT_EQ(verify.exitCode, c.verifyCode) << verify.out << verify.err;
    for (const char* line : c.reported) EXPECT_TRUE(Contains(verify.out, line)) << line << "\n" << verify.out;
    const bool unlistedReported =
        std::any_of(c.reported.begin(), c.reported.end(), [](const char* l) { return Contains(l, "does not name"); });
    if (!unlistedReported) EXPECT_FALSE(Contains(verify.out, "does not name")) << verify.out;
    EXPECT_EQ(Snapshot(game), damaged) << "a verify changes nothing";
    EXPECT_EQ(Served(), std::set<std::string>());

    const ProgramResult repair = Get({"--repair"});
    EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
    EXPECT_EQ(Served(), c.fetched);
    EXPECT_TRUE(Snapshot(game) == expected) << "the folder is the release's again";
    if (c.verifyCode == 0) {
      EXPECT_TRUE(Contains(repair.out, "nothing to repair: every file is intact")) << repair.out;
    } else {
      // An archive that was only unpacked is one file repaired.
      const size_t repaired = c.fetched.empty() ? 1 : c.fetched.size();
      EXPECT_TRUE(Contains(repair.out, "repaired " + std::to_string(repaired) + " file")) << repair.out;
    }
    // The next verify finds it whole, and a plain run fetches nothing.
    const ProgramResult after = Get({"--verify"});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_TRUE(Contains(after.out, " 0 damaged, 0 missing")) << after.out;
    EXPECT_EQ(Get({"--quiet"}).exitCode, 0);
    EXPECT_EQ(Served(), std::set<std::string>());
  }
}

// A plain run over a changed release fetches what changed, by the record
// and one stat per file, without reading the files.
TEST_F(TarvoGetVerify, APlainRunTakesTheReleasesChanges) {
  Publish(Release());
  game = target / "game";
  ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
  std::vector<TreeFile> changed = Release();
  changed[2].bytes = RandomBytes(5000, 60);  // c.txt: same size, other content
  changed[1].bytes += "x";                   // sub/b.bin: longer
  Publish(changed);
  Served();
  const ProgramResult run = Get({"--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Served(), (std::set<std::string>{"c.txt", "sub/b.bin"}));
  EXPECT_EQ(ReadFile(game + "/c.txt"), changed[2].bytes);
  EXPECT_EQ(ReadFile(game + "/sub/b.bin"), changed[1].bytes);
}

TEST_F(TarvoGetVerify, OptionsThatDoNotGoTogetherAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--verify", "--repair", "x"}, "one of them"},
      {{"--verify", "--package", "http://127.0.0.1:1/p.zip", "x"}, "not with --package"},
      {{"--repair", "--register", "x"}, "not with --package, --register"},
      {{"--verify", "--limit", "10", "x"}, "not with --limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const ProgramResult run = RunProgram(TARVO_GET_PATH, c.args, scratch.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
}

#ifndef _WIN32

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Ctrl-C during the reading pauses the verify like a download, and so does
// a termination signal (as a service manager or a shell's kill sends); the
// next verify of the same release goes on after what was found intact.
TEST_F(TarvoGetVerify, PauseDuringAVerifyThenResume) {
  std::vector<TreeFile> files;
  for (int i = 0; i < 256; ++i) files.push_back({"d" + std::to_string(i % 9) + "/f" + std::to_string(i), ""});
  // A megabyte each: the reading of the whole must outlast the program's
  // 50 ms look for the interrupt with room to spare, on a loaded machine too.
  for (size_t i = 0; i < files.size(); ++i) files[i].bytes = RandomBytes(1024 * 1024, static_cast<unsigned>(70 + i));
  Publish(files);
  game = target / "game";
  ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
  const std::string progress = game + "/DL/verify.done";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    // Held still the moment the reading shows, then interrupted. The program
    // looks for an interrupt every 50 ms, and cached files may all be read in
    // less: a verify that ended first, or that had read every file when the
    // pause came, shows no pause mid-way, and is run again from the start.
    int code = 0;
    size_t found = 0;
    std::string out, err;
    for (int attempt = 0; attempt < 12 && !(code == 4 && found > 0 && found < files.size()); ++attempt) {
      platform::DeleteFileAt(progress);
      BackgroundRun run({"--server", server.Url(""), "--skip-space-check", "--verify", game}, scratch.path());
      ASSERT_TRUE(run.WaitFor([&] { return Contains(Plain(run.Out()), "verifying "); }));
      run.Signal(SIGSTOP);
      run.Signal(signal);
      run.Signal(SIGCONT);
      code = run.Wait();
      out = Plain(run.Out());
      err = Plain(run.Err());
      ASSERT_TRUE(code == 4 || code == 0) << code << out << err;
      found = platform::PathExists(progress) ? Lines(ReadFile(progress)) - 1 : 0;
    }
    EXPECT_EQ(code, 4) << out << err;
    EXPECT_TRUE(Contains(out, "verifying ")) << out;
    EXPECT_GT(found, 0u);
    EXPECT_LT(found, files.size());

    const ProgramResult again = Get({"--verify"});
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_TRUE(Contains(again.out, "verified 256 files: 256 intact, 0 damaged, 0 missing")) << again.out;
    EXPECT_TRUE(Contains(again.out, std::to_string(found) + " of them found intact before the pause")) << again.out;
    EXPECT_FALSE(platform::PathExists(progress));
  }
}

// Ctrl-C during a repair's fetch keeps what arrived; the next repair
// fetches the rest of that file only.
TEST_F(TarvoGetVerify, PauseDuringARepairThenResume) {
  const std::vector<TreeFile> files = {{"big.bin", RandomBytes(3 * 1048576, 80)}, {"small.txt", "small"}};
  Publish(files);
  game = target / "game";
  ASSERT_EQ(Get({"--quiet"}).exitCode, 0);
  WriteFile(game + "/big.bin", RandomBytes(3 * 1048576, 81));
  server.SetThrottle(300 * 1024);
  BackgroundRun run({"--server", server.Url(""), "--skip-space-check", "--repair", game}, scratch.path());
  ASSERT_TRUE(run.WaitFor([&] { return platform::FileSize64(game + "/big.bin.tmp") > 100000; }));
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(), 4) << Plain(run.Out()) << Plain(run.Err());
  EXPECT_TRUE(Contains(Plain(run.Err()), "paused: run again to resume")) << Plain(run.Err());

  server.SetThrottle(0);
  server.ClearRequests();
  const ProgramResult again = Get({"--repair"});
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_EQ(ReadFile(game + "/big.bin"), files[0].bytes);
  bool resumed = false;
  for (const RequestRecord& r : server.RequestsFor("/files/big.bin"))
    resumed = resumed || (r.range.rfind("bytes=", 0) == 0 && r.range != "bytes=0-");
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(server.RequestsFor("/files/small.txt").empty());
}
#endif

}  // namespace
}  // namespace testing_support
