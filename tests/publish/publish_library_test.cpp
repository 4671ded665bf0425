// The publisher's library linked directly: the digest cache's file, the
// releases compared, and a publish read back by the downloader's readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "publish/change_report.h"
#include "publish/digest_cache.h"
#include "publish/release_folder.h"
#include "publish/release_publisher.h"
#include "release/file_list.h"
#include "release/seed_file.h"
#include "support/temp_dir.h"

namespace tarvo_publish {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DigestCache, ReadsBackWhatItSavedAndNothingOfAnotherVersion) {
  TempDir dir;
  DigestCache cache;
  // The fields go in the order size, modified, linked, md5 and sha256, which the loop below
  // compares one by one; the digests are 32 and 64 characters long.
  cache["a.bin"] = CachedDigest{10, 132000000000000000ull, false, std::string(32, 'A'), std::string(64, 'B')};
  // This name has a non-ASCII folder and a tab, so the round trip must keep both; it is a linked
  // entry with zero size and time.
  cache["数据/tab\there.txt"] = CachedDigest{0, 0, true, std::string(32, '0'), std::string(64, 'E')};
  cache["line\nend.txt"] = CachedDigest{1, 2, false, std::string(32, 'C'), std::string(64, 'D')};
  ASSERT_TRUE(SaveDigestCache(dir / "cache", cache));
  const DigestCache read = LoadDigestCache(dir / "cache");
  // A name with a line end is left out: that file is simply read again.
  ASSERT_EQ(read.size(), 2u);
  // Each surviving entry must come back with every field unchanged.
  for (const char* name : {"a.bin", "数据/tab\there.txt"}) {
    ASSERT_EQ(read.count(name), 1u) << name;
    const CachedDigest& want = cache.at(name);
    const CachedDigest& got = read.at(name);
    EXPECT_EQ(got.size, want.size) << name;
    EXPECT_EQ(got.modified, want.modified) << name;
    EXPECT_EQ(got.linked, want.linked) << name;
    EXPECT_EQ(got.md5, want.md5) << name;
    EXPECT_EQ(got.sha256, want.sha256) << name;
  }
  const std::string text = ReadFile(dir / "cache");
  // Only the first line is swapped for an older header and the rest of the file is kept, so the
  // header alone must make the loader return an empty cache.
  WriteFile(dir / "old", "tarvo-publish digest cache 1" + text.substr(text.find('\n')));
  EXPECT_TRUE(LoadDigestCache(dir / "old").empty());
  // A missing cache file gives an empty cache, not a failure.
  EXPECT_TRUE(LoadDigestCache(dir / "missing").empty());
}

TEST(ChangeReport, AddedChangedAndRemovedByNameSizeAndDigest) {
  // Each listed file has a size and a digest; "edited" keeps its size but gets a new digest, so it
  // counts as changed.
  const ListedFiles before = {{"kept", {1, "m1"}}, {"edited", {2, "m2"}}, {"gone", {3, "m3"}}};
  const ListedFiles now = {{"kept", {1, "m1"}}, {"edited", {2, "m9"}}, {"new", {4, "m4"}}};
  ReleaseChanges changes;
  changes.hadEarlierRelease = true;
  CompareReleases(before, now, changes);
  EXPECT_EQ(changes.added, std::vector<std::string>{"new"});
  EXPECT_EQ(changes.changed, std::vector<std::string>{"edited"});
  EXPECT_EQ(changes.removed, std::vector<std::string>{"gone"});

  ReleaseChanges first;
  // With an empty earlier list, every current file is added and none is changed or removed; the
  // expected names are in name order.
  CompareReleases(ListedFiles(), now, first);
  EXPECT_EQ(first.added, (std::vector<std::string>{"edited", "kept", "new"}));
  EXPECT_TRUE(first.changed.empty() && first.removed.empty());
}

// Publishes a plain file and an empty file in a UTF-8 folder, then reads the output back with the
// downloader's own parsers.
TEST(PublishRelease, SeedAndListReadBackByTheDownloadersReaders) {
  TempDir source, out;
  WriteFile(source / "a.bin", "alpha");
  ASSERT_TRUE(platform::CreateDirectoryOne(source / "数据"));
  WriteFile(source / "数据/角色.pak", "");
  PublishOptions options;
  options.sourceDir = source.path();
  options.outputDir = out.path();
  // The base URL ends in a slash and the mirror does not, yet both seed URLs end in "/files".
  options.baseUrl = "http://127.0.0.1:1/game/";
  options.mirrorUrls = {"http://localhost:2/copy"};
  const PublishResult result = PublishRelease(options);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.fileCount, 2u);

  VodoZorezire::FileInfo listRecord;
  std::vector<std::string> urls;
  ASSERT_TRUE(VodoZorezire::ParseSeedFile(Join(out.path(), kSeedFileName), listRecord, urls));
  EXPECT_EQ(urls, (std::vector<std::string>{"http://127.0.0.1:1/game/files", "http://localhost:2/copy/files"}));
  EXPECT_EQ(listRecord.name, kListFileName);
  // No signing is set in the options, so the seed names no signature.
  EXPECT_EQ(VodoZorezire::SeedSignatureName(Join(out.path(), kSeedFileName)), "");
  std::vector<VodoZorezire::FileInfo> files;
  // The list is checked against the seed's record, then inflated to XML before it is parsed.
  ASSERT_TRUE(VodoZorezire::FileListMatchesSeed(Join(out.path(), kListFileName), listRecord));
  ASSERT_TRUE(VodoZorezire::InflateFileList(Join(out.path(), kListFileName), out / "list.xml"));
  ASSERT_TRUE(VodoZorezire::ParseFileList(out / "list.xml", files));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.bin");
  EXPECT_EQ(files[0].size, 5u);
  EXPECT_STREQ(files[0].md5, "2C1743A391305FBF367DF8E4F069F9F9");
  EXPECT_EQ(files[1].name, "数据/角色.pak");
  EXPECT_EQ(files[1].size, 0u);
  // The engine's rule: an empty file has the all-zero digest.
  EXPECT_STREQ(files[1].md5, "00000000000000000000000000000000");
  // Only the length of the SHA-256 text is checked, not its value.
  EXPECT_EQ(files[0].sha256.size(), 64u);
}

}  // namespace
}  // namespace tarvo_publish
