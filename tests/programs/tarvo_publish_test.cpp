// tarvo-publish run as a process: the release it writes is what the engine
// expects, byte for byte and digest for digest.
#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <zlib.h>

#include <filesystem>
#include <map>

#include "core/md5.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"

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

TEST_F(Publish, CopiedReleaseDoesNotChangeWithTheSourceAndListsTheSame) {
  WriteTree(source.path(), SampleTree());
  ASSERT_EQ(Run({source.path(), release / "linked", "--base", "http://h"}).exitCode, 0);
  ASSERT_EQ(Run({"--copy", source.path(), release / "copied", "--base", "http://h", "--quiet"}).exitCode, 0);
  EXPECT_EQ(Gunzip(release / "linked/allfilelist.data"), Gunzip(release / "copied/allfilelist.data"));

  WriteFile(source / "a.bin", "changed");
  EXPECT_EQ(ReadFile(release / "copied/files/a.bin"), RandomBytes(10000, 1));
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
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_FALSE(run.err.empty());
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

}  // namespace
}  // namespace testing_support
