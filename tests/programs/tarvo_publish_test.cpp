// tarvo-publish run as a process: the release it writes is what the engine
// expects, byte for byte and digest for digest.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <set>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "release/block_map.h"
#include "release/file_list.h"
#include "run/body_digest.h"
#include "release/md5.h"
#include "platform/codepage.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace testing_support {
namespace {

std::string Gunzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return std::string();
  std::string out;
  char buffer[65536];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
  gzclose(file);
  return out;
}

std::string EngineDigest(const std::string& path) {
  unsigned char digest[16];
  VodoZorezire::GetFileMD5(path.c_str(), digest);
  return VodoZorezire::MD5ToHexString(digest);
}

std::vector<TreeFile> SampleTree() {
  std::vector<TreeFile> files = {
      {"a.bin", RandomBytes(10000, 1)},
      {"dir/sub/b.bin", RandomBytes(2 * 1048576 + 7, 2)},
      {"empty.dat", ""},
      {"x & y+z #1%.txt", "text"},
      {"数据/文件 一.txt", "中文"},
  };
  return files;
}

class Publish : public ::testing::Test {
 protected:
  ProgramResult Run(std::vector<std::string> args) { return RunProgram(TARVO_PUBLISH_PATH, args, scratch.path()); }

  TempDir source, release, scratch;
};

TEST_F(Publish, ReleaseListsEveryFileAsTheEngineVerifiesIt) {
  const std::vector<TreeFile> files = SampleTree();
  WriteTree(source.path(), files);
  const std::string out = release / "rel";
  const ProgramResult run = Run({source.path(), out, "--base", "http://127.0.0.1:1/mirror/"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  // The seed names the files' base and the list with its real size and digest.
  const std::string listBytes = ReadFile(out + "/allfilelist.data");
  tinyxml2::XMLDocument seed;
  ASSERT_EQ(seed.LoadFile((out + "/qzrt_release_downloader.data").c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = seed.FirstChildElement("Root");
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->FirstChildElement("Server")->FirstChildElement("Http")->Attribute("url"),
               "http://127.0.0.1:1/mirror/files");
  const tinyxml2::XMLElement* listEntry = root->FirstChildElement("Exist")->FirstChildElement("File");
  EXPECT_STREQ(listEntry->Attribute("name"), "allfilelist.data");
  EXPECT_EQ(listEntry->Unsigned64Attribute("size"), listBytes.size());
  EXPECT_EQ(listEntry->Attribute("md5"), DigestText(listBytes));

  // The list: ids from 0 in name order, sizes, and digests that the engine's
  // own check computes for the published copy (all zeros for an empty file).
  tinyxml2::XMLDocument list;
  const std::string xml = Gunzip(out + "/allfilelist.data");
  ASSERT_EQ(list.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS);
  std::map<std::string, std::string> expected;
  for (const TreeFile& f : files) expected[f.name] = f.bytes;
  int id = 0;
  auto it = expected.begin();
  for (const tinyxml2::XMLElement* f =
           list.FirstChildElement("Root")->FirstChildElement("Exist")->FirstChildElement("File");
       f; f = f->NextSiblingElement("File"), ++id, ++it) {
    ASSERT_NE(it, expected.end());
    SCOPED_TRACE(it->first);
    EXPECT_EQ(f->IntAttribute("id", -1), id);
    EXPECT_EQ(f->Attribute("name"), platform::Utf8ToCp936(it->first));
    EXPECT_EQ(f->Unsigned64Attribute("size"), it->second.size());
    EXPECT_EQ(f->Attribute("md5"), DigestText(it->second));
    const std::string published = out + "/files/" + it->first;
    EXPECT_EQ(ReadFile(published), it->second);
    EXPECT_EQ(EngineDigest(published), f->Attribute("md5"));
  }
  EXPECT_EQ(id, static_cast<int>(files.size()));
}

// A reader that predates block maps sees the list as before: every File
// keeps id, name, size and md5 (and sha256), the maps are two more attributes
// of the large files only, no map is listed as a file of the game, and the
// engine's reader takes the same entries from the list with the new
// attributes stripped.
TEST_F(Publish, AnOlderReaderSeesTheListWithMapsAsBefore) {
  const std::vector<TreeFile> files = SampleTree();  // one file over a megabyte
  WriteTree(source.path(), files);
  const std::string out = release / "rel";
  const ProgramResult run = Run({source.path(), out, "--base", "http://127.0.0.1:1/", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string xml = Gunzip(out + "/allfilelist.data");
  tinyxml2::XMLDocument list;
  ASSERT_EQ(list.Parse(xml.c_str(), xml.size()), tinyxml2::XML_SUCCESS);
  const std::set<std::string> older = {"id", "name", "size", "md5", "sha256"};
  int id = 0, mapped = 0;
  tinyxml2::XMLElement* exist = list.FirstChildElement("Root")->FirstChildElement("Exist");
  for (tinyxml2::XMLElement* f = exist->FirstChildElement(); f; f = f->NextSiblingElement(), ++id) {
    ASSERT_STREQ(f->Name(), "File");
    ASSERT_TRUE(f->Attribute("name"));
    const std::string name = f->Attribute("name");
    SCOPED_TRACE(name);
    EXPECT_EQ(f->IntAttribute("id", -1), id);
    EXPECT_NE(name.rfind(VodoZorezire::kBlockMapFolder, 0), 0u);
    std::set<std::string> attributes;
    for (const tinyxml2::XMLAttribute* a = f->FirstAttribute(); a; a = a->Next()) attributes.insert(a->Name());
    const bool large = f->Unsigned64Attribute("size") >= VodoZorezire::kBlockMapMinFileSize;
    std::set<std::string> expected = older;
    if (large) expected.insert({"blockmap", "blockmapsha256"});
    EXPECT_EQ(attributes, expected);
    if (!large) continue;
    ++mapped;
    EXPECT_EQ(VodoZorezire::FileSha256Hex(out + "/files/" + f->Attribute("blockmap")), f->Attribute("blockmapsha256"));
    f->DeleteAttribute("blockmap");
    f->DeleteAttribute("blockmapsha256");
  }
  EXPECT_EQ(id, static_cast<int>(files.size()));
  EXPECT_EQ(mapped, 1);

  tinyxml2::XMLPrinter stripped;
  list.Print(&stripped);
  WriteFile(scratch / "published.xml", xml);
  WriteFile(scratch / "stripped.xml", stripped.CStr());
  std::vector<VodoZorezire::FileInfo> withMaps, without;
  ASSERT_TRUE(VodoZorezire::ParseFileList(scratch / "published.xml", withMaps));
  ASSERT_TRUE(VodoZorezire::ParseFileList(scratch / "stripped.xml", without));
  ASSERT_EQ(withMaps.size(), without.size());
  for (size_t i = 0; i < without.size(); ++i) {
    EXPECT_EQ(withMaps[i].name, without[i].name);
    EXPECT_EQ(withMaps[i].size, without[i].size);
    EXPECT_STREQ(withMaps[i].md5, without[i].md5);
    EXPECT_EQ(withMaps[i].sha256, without[i].sha256);
    EXPECT_TRUE(without[i].blockMap.empty());
  }
}

// The release's own server first, as an older downloader reads it alone,
// then the mirrors in the order given.
TEST_F(Publish, MirrorsFollowTheServerInTheSeed) {
  WriteTree(source.path(), {{"a.txt", "a"}});
  const std::string out = release / "rel";
  const ProgramResult run = Run(
      {source.path(), out, "--base", "http://main/", "--mirror", "http://m1//", "--mirror", "https://m2/x", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  tinyxml2::XMLDocument seed;
  ASSERT_EQ(seed.LoadFile((out + "/qzrt_release_downloader.data").c_str()), tinyxml2::XML_SUCCESS);
  std::vector<std::string> urls;
  for (const tinyxml2::XMLElement* http =
           seed.FirstChildElement("Root")->FirstChildElement("Server")->FirstChildElement("Http");
       http; http = http->NextSiblingElement("Http"))
    urls.push_back(http->Attribute("url"));
  EXPECT_EQ(urls, (std::vector<std::string>{"http://main/files", "http://m1/files", "https://m2/x/files"}));
  EXPECT_EQ(Run({source.path(), release / "rel2", "--base", "http://main/", "--mirror"}).exitCode, 2);
}

// A slip on the command line gets one line of what was wrong and one that
// points at the help; only --help prints the whole usage.
TEST_F(Publish, UsageErrorSaysWhatWasWrongAndPointsAtHelp) {
  const std::string src = source.path(), out = release / "rel";
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{src, out, "--base", "http://h", "--bogus"}, "unknown option --bogus"},
      {{src, out, "--base"}, "--base needs a value"},
      {{src, out, "--base", "http://h", "--mirror"}, "--mirror needs a value"},
      {{src, out, "--base", "http://h", "--sign"}, "--sign needs a value"},
      {{src, out, "--base", "ftp://h"}, "--base must be an http:// or https:// URL: ftp://h"},
      {{src, "--base", "http://h"}, "SRC and OUT are required"},
      {{src, out}, "--base URL is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2);
    std::string err = run.err;
    for (size_t at; (at = err.find("\r\n")) != std::string::npos;) err.erase(at, 1);
    EXPECT_EQ(err, "tarvo-publish: " + c.problem + "\nTry 'tarvo-publish --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: tarvo-publish SRC OUT --base URL", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--keygen KEYFILE  make a key pair"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
}

// A source file edited in place must not change a live release: only an
// explicit --link shares the source's bytes, and a release that was linked
// is made of copies again by the next publish without it.
TEST_F(Publish, ReleaseIsACopyUnlessLinksAreAskedFor) {
  WriteTree(source.path(), SampleTree());
  const ProgramResult linked = Run({source.path(), release / "linked", "--base", "http://h", "--link"});
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  ASSERT_EQ(Run({source.path(), release / "copied", "--base", "http://h", "--quiet"}).exitCode, 0);
  ASSERT_EQ(Run({"--copy", source.path(), release / "copy-named", "--base", "http://h", "--quiet"}).exitCode, 0);
  EXPECT_EQ(Gunzip(release / "linked/allfilelist.data"), Gunzip(release / "copied/allfilelist.data"));
  EXPECT_EQ(Gunzip(release / "copy-named/allfilelist.data"), Gunzip(release / "copied/allfilelist.data"));

  const ProgramResult relinked = Run({source.path(), release / "linked", "--base", "http://h", "--verbose"});
  ASSERT_EQ(relinked.exitCode, 0) << relinked.err;
  // Links are counted where they were asked for, and only there.
  EXPECT_NE(linked.out.find(" hard-linked) in "), std::string::npos) << linked.out;
  EXPECT_EQ(relinked.out.find("hard-linked"), std::string::npos) << relinked.out;

  WriteFile(source / "a.bin", "changed");
  EXPECT_EQ(ReadFile(release / "copied/files/a.bin"), RandomBytes(10000, 1));
  EXPECT_EQ(ReadFile(release / "copy-named/files/a.bin"), RandomBytes(10000, 1));
  EXPECT_EQ(ReadFile(release / "linked/files/a.bin"), RandomBytes(10000, 1));
}

// Moves a file's modification time by whole seconds: on, as an editor that
// saves it later would, or back, as for files made well before a publish.
void Touch(const std::string& path, int seconds) {
  platform::FileTimes times;
  ASSERT_TRUE(platform::GetFileTimes(path, &times)) << path;
  times.modify += static_cast<uint64_t>(static_cast<int64_t>(seconds) * 10000000);
  times.access = 0;
  ASSERT_TRUE(platform::SetFileTimes(path, times)) << path;
}

void WriteOldTree(const std::string& dir, const std::vector<TreeFile>& files) {
  WriteTree(dir, files);
  for (const TreeFile& f : files) Touch(dir + "/" + f.name, -600);
}

// The names the verbose output gives after a word ("read", "added", ...),
// in the order printed.
std::vector<std::string> Named(const std::string& out, const std::string& word) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, word.size() + 1, word + " ") == 0) {
      const size_t name = line.find_first_not_of(' ', word.size());
      names.push_back(line.substr(name));
    }
    at = end + 1;
  }
  return names;
}

// Name to digest, as the list at out names them (names back in UTF-8).
std::string Sha256Text(const std::string& bytes) {
  platform::Sha256 sha256;
  sha256.Update(bytes.data(), bytes.size());
  return VodoZorezire::Sha256Hex(sha256.Final());
}

// Each listed file's MD5 and SHA-256, by name.
std::map<std::string, std::string> ListedDigests(const std::string& out) {
  tinyxml2::XMLDocument list;
  const std::string xml = Gunzip(out + "/allfilelist.data");
  std::map<std::string, std::string> digests;
  if (list.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return digests;
  for (const tinyxml2::XMLElement* f =
           list.FirstChildElement("Root")->FirstChildElement("Exist")->FirstChildElement("File");
       f; f = f->NextSiblingElement("File"))
    digests[platform::Cp936ToUtf8(f->Attribute("name"))] =
        std::string(f->Attribute("md5")) + " " + (f->Attribute("sha256") ? f->Attribute("sha256") : "none");
  return digests;
}

std::map<std::string, std::string> DigestsOf(const std::vector<TreeFile>& files) {
  std::map<std::string, std::string> digests;
  for (const TreeFile& f : files) digests[f.name] = DigestText(f.bytes) + " " + Sha256Text(f.bytes);
  return digests;
}

TEST_F(Publish, RepublishReadsOnlyFilesChangedInSizeOrTime) {
  std::vector<TreeFile> files = SampleTree();
  WriteOldTree(source.path(), files);
  const std::string out = release / "rel";
  const std::vector<std::string> args = {source.path(), out, "--base", "http://h", "--verbose"};
  const ProgramResult first = Run(args);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(Named(first.out, "read").size(), files.size()) << first.out;
  EXPECT_NE(first.out.find("first release in this folder: 5 files added"), std::string::npos) << first.out;

  const ProgramResult same = Run(args);
  ASSERT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(Named(same.out, "read"), std::vector<std::string>()) << same.out;
  EXPECT_NE(same.out.find("0 files read, 5 unchanged in size and time not read again"), std::string::npos) << same.out;

  // Each way a file can need reading again, and one that needs none.
  files[0].bytes = "a.bin has another size now";  // a.bin
  WriteFile(source / files[0].name, files[0].bytes);
  files[3].bytes = "TEXT";  // same size, saved later
  WriteFile(source / files[3].name, files[3].bytes);
  Touch(source / files[3].name, 2);
  Touch(source / "empty.dat", 2);                                     // saved again, unchanged
  ASSERT_TRUE(platform::DeleteFileAt(out + "/files/dir/sub/b.bin"));  // the release lost its copy
  const ProgramResult next = Run(args);
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(Named(next.out, "read"),
            (std::vector<std::string>{"a.bin", "dir/sub/b.bin", "empty.dat", "x & y+z #1%.txt"}))
      << next.out;
  EXPECT_EQ(Named(next.out, "changed"), (std::vector<std::string>{"a.bin", "x & y+z #1%.txt"})) << next.out;
  EXPECT_NE(next.out.find("4 files read, 1 unchanged in size and time not read again"), std::string::npos) << next.out;
  // Digests taken from the last publish and those read again alike are the
  // files' own, and the release holds what the source holds.
  EXPECT_EQ(ListedDigests(out), DigestsOf(files));
  for (const TreeFile& f : files) EXPECT_EQ(ReadFile(out + "/files/" + f.name), f.bytes) << f.name;
}

// A file saved while it was being published can keep its size and time
// (a coarse clock, or a save within the same tick): its digest from then
// is not trusted, and it is read again.
TEST_F(Publish, AFileSavedAsItWasPublishedIsReadAgain) {
  WriteOldTree(source.path(), {{"old.bin", "old"}});
  WriteTree(source.path(), {{"new.bin", "before"}});
  const std::string out = release / "rel";
  const std::vector<std::string> args = {source.path(), out, "--base", "http://h", "--verbose"};
  ASSERT_EQ(Run(args).exitCode, 0);
  platform::FileTimes saved;
  ASSERT_TRUE(platform::GetFileTimes(source / "new.bin", &saved));
  WriteFile(source / "new.bin", "after!");
  saved.access = 0;
  ASSERT_TRUE(platform::SetFileTimes(source / "new.bin", saved));

  const ProgramResult again = Run(args);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Named(again.out, "read"), std::vector<std::string>{"new.bin"}) << again.out;
  EXPECT_EQ(ListedDigests(out), DigestsOf({{"new.bin", "after!"}, {"old.bin", "old"}}));
  EXPECT_EQ(ReadFile(out + "/files/new.bin"), "after!");
}

// The report names what changed against the live release; what the new
// release no longer names stays for one publish, for clients still
// fetching the release before, and goes with the next.
TEST_F(Publish, ReportsChangesAndKeepsRemovedFilesForOnePublish) {
  WriteTree(source.path(), {{"a.bin", "a"}, {"b.bin", "b"}, {"c.bin", "c"}, {"old/d.bin", "d"}, {"old/e/f.bin", "f"}});
  const std::string out = release / "rel";
  const std::vector<std::string> args = {source.path(), out, "--base", "http://h", "--verbose"};
  ASSERT_EQ(Run(args).exitCode, 0);

  ASSERT_TRUE(std::filesystem::remove_all(source / "old"));
  ASSERT_TRUE(platform::DeleteFileAt(source / "b.bin"));
  WriteFile(source / "c.bin", "c, longer");
  WriteTree(source.path(), {{"新/g.bin", "g"}});
  const ProgramResult second = Run(args);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Named(second.out, "added"), std::vector<std::string>{"新/g.bin"});
  EXPECT_EQ(Named(second.out, "changed"), std::vector<std::string>{"c.bin"});
  EXPECT_EQ(Named(second.out, "removed"), (std::vector<std::string>{"b.bin", "old/d.bin", "old/e/f.bin"}));
  EXPECT_EQ(Named(second.out, "deleted"), std::vector<std::string>());
  EXPECT_NE(second.out.find("since the release before: 1 added, 1 changed, 3 removed (kept until the next publish)"),
            std::string::npos)
      << second.out;
  for (const char* kept : {"b.bin", "old/d.bin", "old/e/f.bin"})
    EXPECT_TRUE(platform::PathExists(out + "/files/" + kept));

  // Quiet prints nothing, and a publish without change deletes what
  // neither release names, with the folders that held only that.
  const ProgramResult quiet = Run({source.path(), out, "--base", "http://h", "--quiet"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  for (const char* gone : {"b.bin", "old"}) EXPECT_FALSE(platform::PathExists(out + "/files/" + gone)) << gone;
  EXPECT_EQ(ReadFile(out + "/files/新/g.bin"), "g");

  WriteFile(out + "/files/stray.tmp", "left by hand");
  const ProgramResult third = Run(args);
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(Named(third.out, "deleted"), std::vector<std::string>{"stray.tmp"});
  EXPECT_NE(third.out.find("since the release before: 0 added, 0 changed, 0 removed"), std::string::npos) << third.out;
  EXPECT_NE(third.out.find("1 file deleted that neither this release nor the one before names"), std::string::npos)
      << third.out;
}

// A client holds the seed and list it fetched when it started, and fetches
// the files they name from the same addresses for as long as it runs: the
// maker editing the source, and the next publish, must not pull them away.
TEST_F(Publish, ClientOfThePreviousReleaseFinishesAcrossEditsAndTheNextPublish) {
  TestHttpServer server(release.path());
  ASSERT_TRUE(server.started());
  const std::vector<TreeFile> before = {{"edited.bin", RandomBytes(40000, 8)},
                                        {"gone/later.bin", RandomBytes(30000, 9)},
                                        {"keep.bin", RandomBytes(50000, 7)}};
  WriteTree(source.path(), before);
  const std::vector<std::string> publish = {source.path(), release / "rel", "--base", server.Url("/rel"), "--quiet"};
  ASSERT_EQ(Run(publish).exitCode, 0);
  // What the client fetched first, served where it can fetch it again.
  WriteTree(release.path(),
            {{"held/qzrt_release_downloader.data", ReadFile(release / "rel/qzrt_release_downloader.data")},
             {"held/allfilelist.data", ReadFile(release / "rel/allfilelist.data")}});
  const std::string game = scratch / "Tarvo";
  const std::vector<std::string> client = {"--server", server.Url("/held"), "--no-install", "--skip-space-check", game};

  // The maker edits a file in place and removes another while the client
  // runs; the client gets all but one file, which the server fails for now.
  WriteFile(source / "edited.bin", RandomBytes(40000, 10));
  ASSERT_TRUE(std::filesystem::remove_all(source / "gone"));
  WriteFile(source / "new.bin", "new");
  server.SetFault("/rel/files/gone/later.bin", Fault::WithStatus(404));
  const ProgramResult partial = RunProgram(TARVO_GET_PATH, client, scratch.path());
  EXPECT_EQ(partial.exitCode, 1) << partial.out << partial.err;
  EXPECT_TRUE(ReadFile(game + "/edited.bin") == before[0].bytes);
  EXPECT_TRUE(ReadFile(game + "/keep.bin") == before[2].bytes);
  server.ClearFaults();

  // The next release goes live; the client, still on the one before,
  // finds the file it lacks where it was.
  ASSERT_EQ(Run(publish).exitCode, 0);
  const ProgramResult rest = RunProgram(TARVO_GET_PATH, client, scratch.path());
  ASSERT_EQ(rest.exitCode, 0) << rest.out << rest.err;
  for (const TreeFile& f : before) EXPECT_TRUE(ReadFile(game + "/" + f.name) == f.bytes) << f.name;

  // A client that starts now gets the new release.
  const std::string fresh = scratch / "Fresh";
  const ProgramResult now = RunProgram(
      TARVO_GET_PATH, {"--server", server.Url("/rel"), "--no-install", "--skip-space-check", fresh}, scratch.path());
  ASSERT_EQ(now.exitCode, 0) << now.out << now.err;
  EXPECT_TRUE(ReadFile(fresh + "/edited.bin") == RandomBytes(40000, 10));
  EXPECT_EQ(ReadFile(fresh + "/new.bin"), "new");
  EXPECT_FALSE(platform::PathExists(fresh + "/gone"));
}

TEST_F(Publish, RefusesWhatCannotMakeARelease) {
  WriteTree(source.path(), {{"a.bin", "a"}});
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{source.path(), release / "out"}, 2},
      {{source.path(), "--base", "http://h"}, 2},
      {{source.path(), release / "out", "--base", "http://h", "--bogus"}, 2},
      {{source / "missing", release / "out", "--base", "http://h"}, 1},
      {{source.path(), source / "release", "--base", "http://h"}, 1},
      {{source.path(), release / "out", "--base", "not a url"}, 2},
      {{source.path(), release / "out", "--base", "ftp://h/game"}, 2},
      {{source.path(), release / "out", "--base", "http://"}, 2},
      {{source.path(), release / "out", "--base", "https:///game"}, 2},
      {{source.path(), release / "out", "--base", "http://h/my game"}, 2},
      {{source.path(), release / "out", "--base", "http://h/game?v=1"}, 2},
      {{source.path(), release / "out", "--base", ""}, 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_FALSE(platform::PathExists(release / "out"));
  const ProgramResult named = Run({source.path(), release / "out", "--base", "not a url"});
  EXPECT_NE(named.err.find("tarvo-publish: --base must be an http:// or https:// URL: not a url"), std::string::npos)
      << named.err;
  // Either scheme in any case, a port and a path are a base.
  for (const char* base : {"HTTPS://Example.test:8443/game/", "http://127.0.0.1:8080"}) {
    TempDir out;
    const ProgramResult run = Run({source.path(), out / "rel", "--base", base, "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << base << run.err;
  }
}

#ifndef _WIN32
TEST_F(Publish, FolderLinkLoopIsRefusedNotFollowedForever) {
  WriteTree(source.path(), {{"a/x.bin", "x"}});
  std::filesystem::create_directory_symlink(source.path(), source / "a/up");
  const ProgramResult run = Run({source.path(), release / "out", "--base", "http://h"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("too deep"), std::string::npos) << run.err;
}

// Files Windows could never hold, on a system that can: each device name,
// as a file or as a folder on the way, stops the release by name.
TEST_F(Publish, WindowsDeviceNamesAreRefusedByName) {
  for (const char* name : {"aux.txt", "NUL", "data/con.cfg", "Com1/a.bin", "lpt3.tar.gz"}) {
    SCOPED_TRACE(name);
    TempDir from, to;
    WriteTree(from.path(), {{"ok.bin", "ok"}, {name, "device"}});
    const ProgramResult run =
        RunProgram(TARVO_PUBLISH_PATH, {from.path(), to / "out", "--base", "http://h"}, scratch.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(std::string("name is reserved for a device on Windows: ") + name), std::string::npos)
        << run.err;
    EXPECT_FALSE(platform::PathExists(to / "out/allfilelist.data"));
  }
}
#endif

TEST_F(Publish, ANameThatCodePage936CannotWriteIsRefusedByName) {
  WriteTree(source.path(), {{"数据/a.txt", "a"}, {"数据/\xF0\x9F\x98\x80.txt", "b"}});
  const ProgramResult run = Run({source.path(), release / "out", "--base", "http://h"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("name cannot be written in code page 936, the list's encoding: 数据/\xF0\x9F\x98\x80.txt"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(platform::PathExists(release / "out/allfilelist.data"));
}

// Every file and folder under dir, by its '/' name, with the bytes of each
// file: what a failed publish must leave exactly as it was.
std::map<std::string, std::string> TreeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  const std::filesystem::path root = std::filesystem::u8path(dir);
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).generic_u8string();
    tree[name] = it->is_directory() ? "<folder>" : it->is_regular_file() ? ReadFile(dir + "/" + name) : "<special>";
  }
  return tree;
}

// A release folder that lies inside the source however it is named is
// refused before anything is written: once "SRC/." and a link to SRC took
// it past the check, and the walk copied the release into itself.
TEST_F(Publish, FoldersInsideEachOtherAreRefusedBeforeAnythingIsWritten) {
  WriteTree(source.path(), {{"a.bin", "a"}, {"sub/b.bin", "b"}});
#ifndef _WIN32
  std::filesystem::create_directory_symlink(source.path(), release / "link-to-source");
#endif
  const std::map<std::string, std::string> before = TreeOf(source.path());
  const struct {
    std::string src, out, problem;
  } cases[] = {
      {source.path(), source / "rel", "must not lie inside the source"},
      {source.path(), source / "./rel", "must not lie inside the source"},
      {source / ".", source / "rel", "must not lie inside the source"},
      {source.path(), source / "sub/../new/rel", "must not lie inside the source"},
      {source.path(), source.path(), "must not lie inside the source"},
      {source / "sub", source.path(), "the source folder must not lie inside the release"},
#ifndef _WIN32
      {source.path(), release / "link-to-source/./rel", "must not lie inside the source"},
      {release / "link-to-source", source / "rel", "must not lie inside the source"},
      {source / "sub", release / "link-to-source", "the source folder must not lie inside the release"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src + " -> " + c.out);
    const ProgramResult run = Run({c.src, c.out, "--base", "http://h"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    EXPECT_EQ(TreeOf(source.path()), before) << "nothing is written into the source";
  }
}

#ifndef _WIN32
// Only regular files make a release. A pipe once held the publish forever
// (it waits for a writer); each such file is named, and nothing is written.
// Run under a time limit, so that a publish that waits fails the test.
TEST_F(Publish, FilesThatAreNotRegularAreRefusedByName) {
  WriteTree(source.path(), {{"a.bin", "a"}, {"data/b.bin", "b"}});
  ASSERT_EQ(::mkfifo((source / "data/pipe").c_str(), 0600), 0);
  testing_support::BindSocketAt(source / "socket");
  std::filesystem::create_symlink("/dev/null", source / "device");
  std::filesystem::create_symlink(source / "nothing", source / "dangling");
  const ProgramResult run = RunProgram(
      "timeout", {"60", TARVO_PUBLISH_PATH, source.path(), release / "out", "--base", "http://h"}, scratch.path());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  for (const char* named : {"data/pipe (a pipe, socket or device", "socket (a pipe, socket or device",
                            "device (a pipe, socket or device", "dangling (a link to nothing"})
    EXPECT_NE(run.err.find(named), std::string::npos) << named << "\n" << run.err;
  EXPECT_FALSE(platform::PathExists(release / "out")) << "nothing of a release is written";
}

// The secret key is never written through a link at its name (once a
// dangling link sent it wherever it pointed), and is its owner's alone.
TEST_F(Publish, KeygenMakesTheSecretKeyNewAndPrivate) {
  std::filesystem::create_symlink(release / "elsewhere.key", source / "trap.key");
  const ProgramResult trapped = Run({"--keygen", source / "trap.key"});
  EXPECT_EQ(trapped.exitCode, 1) << trapped.out << trapped.err;
  EXPECT_NE(trapped.err.find("exists; not overwriting a key"), std::string::npos) << trapped.err;
  EXPECT_FALSE(platform::PathExists(release / "elsewhere.key"));

  const ProgramResult made = Run({"--keygen", source / "new.key"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  struct stat st;
  ASSERT_EQ(::stat((source / "new.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(platform::PathExists(source / "new.key.pub"));
}
#endif

// A source file that cannot be read, found after others were read, fails
// the publish with the live release exactly as it was: every file is read
// and staged before any goes into place (once, changed files were moved over
// their live names one by one, and the old list then named old digests over
// new bytes). On Linux the file is one whose read fails; on Windows one held
// open by another program, as a running game or an editor holds it.
class HeldSourceFile {
 public:
  explicit HeldSourceFile(const std::string& path) {
#ifdef _WIN32
    WriteFile(path, "held");
    m_handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(m_handle, INVALID_HANDLE_VALUE);
#else
    // Its memory, as the publisher's own process reads it: a regular file
    // whose first read fails.
    std::filesystem::create_symlink("/proc/self/mem", path);
#endif
  }
  ~HeldSourceFile() {
#ifdef _WIN32
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
#endif
  }

 private:
#ifdef _WIN32
  HANDLE m_handle = INVALID_HANDLE_VALUE;
#endif
};

TEST_F(Publish, AFailedPublishLeavesTheLiveReleaseAsItWas) {
  std::vector<TreeFile> files;
  for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(10 + i) + ".bin", RandomBytes(5000, 100 + i)});
  files.push_back({"zz/last.bin", "last"});
  // Large enough for a block map: its new map must wait with its file.
  files.push_back({"a-big.pak", RandomBytes((1 << 20) + 5, 99)});
  WriteTree(source.path(), files);
  const std::string out = release / "rel";
  ASSERT_EQ(Run({source.path(), out, "--base", "http://h", "--quiet"}).exitCode, 0);
  const std::map<std::string, std::string> live = TreeOf(out);

  // Every file changes (other bytes, same size), a folder is new, and one
  // file cannot be read: it sorts after most of the others.
  for (TreeFile& f : files) f.bytes = RandomBytes(f.bytes.size(), 7);
  files.push_back({"new/x.bin", "new"});
  WriteTree(source.path(), files);
  {
    HeldSourceFile held(source / "m-held.bin");
    const ProgramResult failed = Run({source.path(), out, "--base", "http://h"});
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("m-held.bin"), std::string::npos) << failed.err;
    EXPECT_TRUE(TreeOf(out) == live) << "the live release is as it was, and nothing staged is left";
  }
  platform::DeleteFileAt(source / "m-held.bin");
  const ProgramResult again = Run({source.path(), out, "--base", "http://h"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadFile(out + "/files/f10.bin"), files[0].bytes);
  EXPECT_EQ(ReadFile(out + "/files/new/x.bin"), "new");
}

}  // namespace
}  // namespace testing_support
