/*
 * Tests the archive reader against committed fixture archives and, outside Windows, against
 * archives built at test time by the zip and 7z tools. OpenArchive owns the handle from Open and
 * closes it; the item count comes from GetItem with index -1, and SetBaseDirectory must precede
 * extraction of relative names. Extracted bytes are compared with the same seeded generators that
 * made the fixtures, so a mismatch means a reading error. The tests cover finding the end record,
 * per-item results for damaged, unhandled and encrypted items, time stamps, attributes, name
 * sanitising, the item cache and argument checks. ZipLastResult is compared with what the last
 * call returned.
 */
#include "install/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "install/zip_fixtures.h"
#include "platform/directory_list.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <utime.h>
#endif

namespace VodoZorezire {
namespace {

using install_testing::Fixture;
using install_testing::RandomBytes;
using install_testing::SameBytes;
using install_testing::Slashes;
using install_testing::Text;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Opens an archive, checks the handle and closes it at the end of the scope.
class OpenArchive {
 public:
  // Open yields null on failure; get() lets tests assert on that before any other call.
  explicit OpenArchive(const std::string& path) : zip_(CZipReader::Open(path)) {}
  ~OpenArchive() {
    if (zip_) CZipReader::Close(zip_);
  }
  CZipReader* get() const { return zip_; }
  // Index -1 is a count query: the returned item's index field holds the number of items, 6 for
  // basic.zip.
  int32_t Count() const {
    ZipItem item;
    EXPECT_EQ(CZipReader::GetItem(zip_, -1, &item), ZipResult::Ok);
    return item.index;
  }
  ZipItem Item(int32_t index) const {
    // Zero-initialised so a failed GetItem still leaves a defined item to read.
    ZipItem item = {};
    EXPECT_EQ(CZipReader::GetItem(zip_, index, &item), ZipResult::Ok) << "item " << index;
    return item;
  }
  // What the extraction step does: every item under its safe name.
  void ExtractAll(const std::string& base) const {
    ASSERT_EQ(CZipReader::SetBaseDirectory(zip_, base), ZipResult::Ok);
    // Count is queried again on each loop pass, and each item is written under the sanitised name
    // GetItem returned, below base.
    for (int32_t i = 0; i < Count(); ++i) {
      ZipItem item = Item(i);
      EXPECT_EQ(CZipReader::ExtractItem(zip_, i, item.name), ZipResult::Ok) << item.name;
    }
  }

 private:
  CZipReader* zip_;
};

// An end record without a comment finishes with its two-byte little-endian comment length, so
// rewriting those bytes and appending that many bytes pushes the record back from the end by
// commentLength.
std::string WithEndComment(const std::string& archive, size_t commentLength) {
  // The fixture has no comment, so its last two bytes are the comment length.
  std::string out = archive;
  out[out.size() - 2] = static_cast<char>(commentLength & 0xFF);
  out[out.size() - 1] = static_cast<char>(commentLength >> 8);
  out.append(commentLength, 'x');
  return out;
}

uint64_t LocalFileTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime decide daylight saving for the given date, matching how the reader interprets a
  // local DOS stamp.
  tm.tm_isdst = -1;
  return platform::UnixTimeToFileTime(static_cast<int64_t>(std::mktime(&tm)));
}

// DOS stamps are local time. Windows converts them with the zone's current
// offset rather than the one in force on that date, so an hour either way is
// allowed there.
void ExpectDosTime(uint64_t actual, uint64_t expected, const char* what) {
#ifdef _WIN32
  // One hour in file-time ticks of 100 nanoseconds: 3600 seconds times 10,000,000.
  const uint64_t hour = 3600ull * 10000000ull;
  EXPECT_TRUE(actual == expected || actual == expected + hour || actual + hour == expected) << what;
#else
  EXPECT_EQ(actual, expected) << what;
#endif
}

TEST(ZipReader, ExtractsStoredDeflatedAndDirectoryItemsByteExact) {
  // The same archive on its own and behind 100 bytes of other data.
  const std::string archive = ReadFile(Fixture("basic.zip"));
  // With 100 bytes in front, every offset in the archive is off by 100, and the reader must still
  // find and extract all items.
  for (size_t prefix : {size_t{0}, size_t{100}}) {
    SCOPED_TRACE("prefix " + std::to_string(prefix));
    TempDir dir;
    WriteFile(dir / "a.zip", RandomBytes(prefix, 5) + archive);
    OpenArchive zip(dir / "a.zip");
    ASSERT_NE(zip.get(), nullptr);
    ASSERT_EQ(zip.Count(), 6);
    ZipItem stored = zip.Item(0);
    EXPECT_STREQ(stored.name, "stored.bin");
    // A stored item has equal compressed and uncompressed sizes, while the deflated one below must
    // be smaller.
    EXPECT_EQ(stored.compressedSize, 70000);
    EXPECT_EQ(stored.uncompressedSize, 70000);
    ZipItem deflated = zip.Item(1);
    EXPECT_EQ(deflated.uncompressedSize, 300000);
    EXPECT_LT(deflated.compressedSize, 300000);
    EXPECT_EQ(zip.Item(2).attributes & platform::kAttributeDirectory, platform::kAttributeDirectory);

    zip.ExtractAll(dir / "out");
    // The expected contents come from the same seeds as the fixture, so a single wrong byte fails.
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out/stored.bin"), RandomBytes(70000, 1)));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out/deflated.txt"), Text(300000, 2)));
    EXPECT_TRUE(SameBytes(ReadFile(dir / "out/data/sub/nested.bin"), RandomBytes(40000, 3)));
    EXPECT_TRUE(platform::IsDirectory(dir / "out/data/sub"));
    EXPECT_EQ(platform::FileSize64(dir / "out/empty.txt"), 0);
  }
}

TEST(ZipReader, EndRecordMustLieWithinTheLast65535Bytes) {
  const std::string archive = ReadFile(Fixture("basic.zip"));
  struct Case {
    std::string label;
    std::string bytes;
    bool opens;
  };
  // The end record is 22 bytes, so a 65513-byte comment puts its start exactly 65535 bytes from
  // the end, the edge of the search; one more byte, or the longest comment, puts it out of reach.
  // Random data, a half archive and four signature bytes shorter than a record also fail.
  const Case cases[] = {
      {"comment ending the search window", WithEndComment(archive, 65535 - 22), true},
      {"comment one byte longer", WithEndComment(archive, 65535 - 21), false},
      {"longest comment", WithEndComment(archive, 65535), false},
      {"not an archive", RandomBytes(200000, 9), false},
      {"cut in half", archive.substr(0, archive.size() / 2), false},
      {"shorter than an end record", "PK\x05\x06", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "a.zip", c.bytes);
    CZipReader* zip = CZipReader::Open(dir / "a.zip");
    EXPECT_EQ(zip != nullptr, c.opens) << c.label;
    EXPECT_EQ(ZipLastResult(), c.opens ? ZipResult::Ok : ZipResult::CannotOpen) << c.label;
    if (zip) {
      ZipItem item;
      // Item 5 is the last of six, so reaching it shows the whole central directory was read
      // behind the long comment.
      EXPECT_EQ(CZipReader::GetItem(zip, 5, &item), ZipResult::Ok) << c.label;
      CZipReader::Close(zip);
    }
  }
  // A missing file gives the same result as an unreadable one.
  EXPECT_EQ(CZipReader::Open(Fixture("missing.zip")), nullptr);
  EXPECT_EQ(ZipLastResult(), ZipResult::CannotOpen);
}

TEST(ZipReader, ItemResultsForDamagedUnsupportedAndEncryptedItems) {
  struct Case {
    const char* fixture;
    int32_t index;
    ZipResult get;
    ZipResult extract;
    std::string content;  // checked when the extraction succeeds
  };
  // In each fixture the first item fails, at GetItem already for method12.zip and only at
  // extraction for the others, yet the item after it still extracts, so one bad item does not stop
  // the rest.
  const Case cases[] = {
      {"method12.zip", 0, ZipResult::CorruptHeader, ZipResult::CorruptHeader, ""},
      {"method12.zip", 1, ZipResult::Ok, ZipResult::Ok, "after"},
      {"corrupt-deflate.zip", 0, ZipResult::Ok, ZipResult::ExtractFailed, ""},
      {"corrupt-deflate.zip", 1, ZipResult::Ok, ZipResult::Ok, Text(100, 6)},
      {"corrupt-stored.zip", 0, ZipResult::Ok, ZipResult::CrcMismatch, ""},
      {"corrupt-stored.zip", 1, ZipResult::Ok, ZipResult::Ok, Text(100, 8)},
      // Encrypted with the empty password (the only one the reader knows),
      // with the header check on the CRC-32 or, with a data descriptor, on
      // the DOS time; and with a real password.
      {"encrypted.zip", 0, ZipResult::Ok, ZipResult::Ok, Text(30000, 9)},
      {"encrypted.zip", 1, ZipResult::Ok, ZipResult::Ok, RandomBytes(3000, 10)},
      {"encrypted.zip", 2, ZipResult::Ok, ZipResult::Ok, Text(5000, 11)},
      {"encrypted.zip", 3, ZipResult::Ok, ZipResult::BadPassword, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " item " + std::to_string(c.index));
    TempDir dir;
    OpenArchive zip(Fixture(c.fixture));
    ASSERT_NE(zip.get(), nullptr);
    ASSERT_EQ(CZipReader::SetBaseDirectory(zip.get(), dir.path()), ZipResult::Ok);
    ZipItem item = {};
    EXPECT_EQ(CZipReader::GetItem(zip.get(), c.index, &item), c.get);
    // When GetItem fails its name is not used, so a fixed name is extracted to instead.
    const std::string name = c.get == ZipResult::Ok ? item.name : "item";
    EXPECT_EQ(CZipReader::ExtractItem(zip.get(), c.index, name), c.extract);
    EXPECT_EQ(ZipLastResult(), c.extract);
    if (c.extract == ZipResult::Ok) {
      EXPECT_TRUE(SameBytes(ReadFile(dir / name), c.content));
    }
    if (c.extract == ZipResult::CrcMismatch) {
      // A damaged file does not get the archive's time stamp.
      platform::FileTimes times;
      ASSERT_TRUE(platform::GetFileTimes(dir / name, &times));
      // The damaged file stays on disk, since GetFileTimes succeeds, but it keeps a time of its
      // own rather than the item's.
      EXPECT_NE(times.modify, item.modifyTime);
    }
  }
}

TEST(ZipReader, TimesComeFromTheDosStampAndTheUtField) {
  // The fixture's DOS stamp is local time, so the expected value goes through mktime in the test's
  // own zone.
  const uint64_t dos = LocalFileTime(2019, 1, 15, 10, 20, 30);
  const uint64_t modify = platform::UnixTimeToFileTime(1600000000);
  const uint64_t access = platform::UnixTimeToFileTime(1600000100);
  const uint64_t create = platform::UnixTimeToFileTime(1500000000);
  struct Case {
    const char* name;
    uint64_t modify, access, creation;  // 0: the DOS stamp
  };
  // ut-access-only takes its access time from the UT field and the other two from the DOS stamp;
  // ut-short yields only a modify time.
  const Case cases[] = {
      {"dos-only.txt", 0, 0, 0},
      {"ut-modify.txt", modify, 0, 0},
      {"ut-all.txt", modify, access, create},
      {"ut-access-only.txt", 0, access, 0},
      {"ut-short.txt", modify, 0, 0},
  };
  TempDir dir;
  OpenArchive zip(Fixture("times.zip"));
  ASSERT_NE(zip.get(), nullptr);
  ASSERT_EQ(CZipReader::SetBaseDirectory(zip.get(), dir.path()), ZipResult::Ok);
  for (int32_t i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    ZipItem item = zip.Item(i);
    ASSERT_STREQ(item.name, c.name);
    SCOPED_TRACE(c.name);
    ExpectDosTime(item.modifyTime, c.modify ? c.modify : dos, "modify");
    ExpectDosTime(item.accessTime, c.access ? c.access : dos, "access");
    ExpectDosTime(item.creationTime, c.creation ? c.creation : dos, "creation");

    ASSERT_EQ(CZipReader::ExtractItem(zip.get(), i, item.name), ZipResult::Ok);
    platform::FileTimes onDisk;
    ASSERT_TRUE(platform::GetFileTimes(dir / c.name, &onDisk));
    // The extracted file gets exactly the modify and access times GetItem reported.
    EXPECT_EQ(onDisk.modify, item.modifyTime);
    EXPECT_EQ(onDisk.access, item.accessTime);  // creation times are not kept everywhere (Linux, Wine)
  }
}

TEST(ZipReader, AttributesOfDosAndUnixHosts) {
  struct Case {
    const char* name;
    uint32_t attributes;
  };
  // Expected values use DOS bits: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 directory, 0x20
  // archive.
  const Case cases[] = {
      {"dos-readonly.txt", 0x21},
      {"dos-hidden-system.txt", 0x06},
      {"dos-dir/", 0x10},
      {"host7.txt", 0x01},
      {"host11.txt", 0x20},
      {"host14.txt", 0x02},
      {"unix-readonly.txt", 0x21},
      {"unix-writable.txt", 0x20},
      {"unix-dir/", 0x30},
      {"host19.txt", 0x20},  // a Unix mode: the DOS bit beside it does not count
      // Attributes 0: the closing separator alone makes them folders.
      {"bare-dir/", 0x10},
      {"bare-back-dir\\", 0x10},
  };
  TempDir dir;
  OpenArchive zip(Fixture("attributes.zip"));
  ASSERT_NE(zip.get(), nullptr);
  ASSERT_EQ(zip.Count(), 12);
  for (int32_t i = 0; i < 12; ++i) {
    ZipItem item = zip.Item(i);
    EXPECT_STREQ(item.name, cases[i].name);
    EXPECT_EQ(item.attributes, cases[i].attributes) << cases[i].name;
  }
  zip.ExtractAll(dir.path());
  EXPECT_TRUE(platform::IsReadOnly(dir / "dos-readonly.txt"));
  EXPECT_TRUE(platform::IsReadOnly(dir / "unix-readonly.txt"));
  EXPECT_FALSE(platform::IsReadOnly(dir / "unix-writable.txt"));
  EXPECT_TRUE(platform::IsDirectory(dir / "dos-dir"));
  EXPECT_TRUE(platform::IsDirectory(dir / "unix-dir"));
  EXPECT_TRUE(platform::IsDirectory(dir / "bare-dir"));
  EXPECT_TRUE(platform::IsDirectory(dir / "bare-back-dir"));

  // A second run replaces the read-only files it left the first time.
  zip.ExtractAll(dir.path());
  EXPECT_EQ(ReadFile(dir / "dos-readonly.txt"), "a");
}

// Raw names as they are in names.zip, in its order, with their safe forms.
struct NameCase {
  const char* raw;
  const char* safe;
};
// Each raw name is also that file's content in names.zip, which is how the loop below ties each
// extracted file to its source. Drive prefixes and leading separators are dropped, "." parts
// vanish, a ".." removes the part before it and is dropped where it would climb above the start,
// and the remaining separators are kept as written.
const NameCase kArchiveNames[] = {
    {"C:\\game\\a.txt", "game\\a.txt"},
    {"../../x.dll", "x.dll"},
    {"a/../b.txt", "b.txt"},
    {"../x.dll", "x.dll"},
    {"..\\x.dll", "x.dll"},
    {"a/../../b", "b"},
    {"./a", "a"},
    {"C:x", "x"},
    {"\\\\server\\share\\x", "server\\share\\x"},
    {"/etc/x", "etc/x"},
    {"dir/./file", "dir/file"},
    {"... /y", "y"},
    {"ok/plain.txt", "ok/plain.txt"},
};

TEST(ZipReader, ItemNamesNeverLeaveTheBaseDirectory) {
  // "dir/.." keeps "dir/", a lone ".." becomes empty, mixed separators are handled alike,
  // "a/.../b" drops the all-dot part, while "..x" and "y.." are ordinary names.
  const NameCase more[] = {
      {"dir/..", "dir/"}, {"..", ""},         {"a\\..\\..\\b", "b"},  {"x/..\\y", "y"},   {"C:/../D:\\e", "e"},
      {"/./../x", "x"},   {"data/", "data/"}, {"..x/y..", "..x/y.."}, {"a/.../b", "a/b"},
  };
  for (const NameCase& c : kArchiveNames) EXPECT_EQ(SafeItemName(c.raw), c.safe) << c.raw;
  for (const NameCase& c : more) EXPECT_EQ(SafeItemName(c.raw), c.safe) << c.raw;
  // A 300-character name is cut to 259 characters.
  EXPECT_EQ(SafeItemName(std::string(300, 'n')).size(), 259u);

  TempDir dir;
  const std::string base = dir / "deep/base";
  // Only deep is created here; base itself is left for the reader to make.
  platform::CreateDirectoryOne(dir / "deep");
  OpenArchive zip(Fixture("names.zip"));
  ASSERT_NE(zip.get(), nullptr);
  ASSERT_EQ(zip.Count(), static_cast<int32_t>(sizeof kArchiveNames / sizeof kArchiveNames[0]));
  ASSERT_EQ(CZipReader::SetBaseDirectory(zip.get(), base), ZipResult::Ok);
  for (int32_t i = 0; i < zip.Count(); ++i) {
    ZipItem item = zip.Item(i);
    EXPECT_STREQ(item.name, kArchiveNames[i].safe);
    ASSERT_EQ(CZipReader::ExtractItem(zip.get(), i, item.name), ZipResult::Ok) << item.name;
    // Slashes lets names written with '\\' be read back here on each platform.
    EXPECT_EQ(ReadFile(base + "/" + Slashes(item.name)), kArchiveNames[i].raw);
  }
  std::vector<std::string> entries;
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &entries));
  // Nothing but deep in dir and nothing but base in deep shows no name escaped the base directory.
  EXPECT_EQ(entries, std::vector<std::string>{"deep"});
  ASSERT_TRUE(platform::ListDirectory(dir / "deep", &entries));
  EXPECT_EQ(entries, std::vector<std::string>{"base"});
}

TEST(ZipReader, ItemCountCacheAndArguments) {
  OpenArchive zip(Fixture("basic.zip"));
  ASSERT_NE(zip.get(), nullptr);
  ZipItem count;
  ASSERT_EQ(CZipReader::GetItem(zip.get(), -1, &count), ZipResult::Ok);
  EXPECT_EQ(count.index, 6);
  EXPECT_STREQ(count.name, "");
  EXPECT_EQ(count.uncompressedSize, 0);

  // Forward, again for the same index (the cache), and backwards (a walk
  // from the start) all give what a plain forward walk gives.
  std::vector<std::string> forward;
  for (int32_t i = 0; i < 6; ++i) forward.push_back(zip.Item(i).name);
  // Asking for 3 twice exercises the cache, and going down from 5 to 1 or from 4 to 0 forces a
  // walk from the start; each must still match the forward walk.
  for (int32_t i : {3, 3, 5, 1, 1, 4, 0, 2}) {
    ZipItem item = zip.Item(i);
    EXPECT_EQ(item.index, i);
    EXPECT_EQ(item.name, forward[static_cast<size_t>(i)]);
  }

  ZipItem item;
  // 6 is one past the last item and -2 is below the count query, so both are rejected, as is a
  // null handle in each call, Close included.
  EXPECT_EQ(CZipReader::GetItem(zip.get(), 6, &item), ZipResult::BadArgument);
  EXPECT_EQ(ZipLastResult(), ZipResult::BadArgument);
  EXPECT_EQ(CZipReader::GetItem(zip.get(), -2, &item), ZipResult::BadArgument);
  EXPECT_EQ(CZipReader::ExtractItem(zip.get(), 6, "x"), ZipResult::BadArgument);
  EXPECT_EQ(CZipReader::GetItem(nullptr, 0, &item), ZipResult::BadArgument);
  EXPECT_EQ(CZipReader::ExtractItem(nullptr, 0, "x"), ZipResult::BadArgument);
  EXPECT_EQ(CZipReader::SetBaseDirectory(nullptr, "x"), ZipResult::BadArgument);
  EXPECT_EQ(CZipReader::Close(nullptr), ZipResult::BadArgument);
}

TEST(ZipReader, WritesToAnAbsoluteNameAndDefaultsToTheCurrentDirectory) {
  TempDir dir;
  OpenArchive zip(Fixture("basic.zip"));
  ASSERT_NE(zip.get(), nullptr);
  ASSERT_EQ(CZipReader::SetBaseDirectory(zip.get(), dir / "unused"), ZipResult::Ok);
  const std::string target = dir / "elsewhere/copy.bin";
  // An absolute name ignores the base directory, and the missing elsewhere folder is created for
  // it.
  ASSERT_EQ(CZipReader::ExtractItem(zip.get(), 0, target), ZipResult::Ok);
  EXPECT_TRUE(SameBytes(ReadFile(target), RandomBytes(70000, 1)));
  EXPECT_FALSE(platform::PathExists(dir / "unused/elsewhere"));
}

#ifndef _WIN32
// The shell's command -v exits with 0 only when the tool is found.
bool HaveTool(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Archives made by the real tools at test time: Info-ZIP with its "UT" times
// and Unix modes, 7-Zip with DOS stamps; deflated and stored.
TEST(ZipReader, ReadsArchivesOfInfoZipAnd7Zip) {
  struct Case {
    const char* tool;
    const char* command;  // run in the source folder, writing ../a.zip
    bool extracts;
  };
  // The zip cases cover default deflate, -0 stored and -9 maximum; the 7z cases cover level 5 and
  // level 0, which stores.
  const Case cases[] = {
      {"zip", "zip -q -r ../a.zip .", true},
      {"zip", "zip -q -r -0 ../a.zip .", true},
      {"zip", "zip -q -r -9 ../a.zip .", true},
      {"7z", "7z a -tzip -mx=5 ../a.zip . >/dev/null", true},
      {"7z", "7z a -tzip -mx=0 ../a.zip . >/dev/null", true},
      // With a password the empty one cannot match (its one-byte header
      // check passes by chance once in 256; the data check then fails).
      {"zip", "zip -q -r -P secret ../a.zip .", false},
  };
  // 1234567890 is an even number of seconds, so a DOS stamp with its two-second steps can still
  // hold it exactly.
  const time_t stamp = 1234567890;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (!HaveTool(c.tool)) {
      // A missing tool counts as a failure rather than a skipped case.
      ADD_FAILURE() << c.tool << " is missing (scripts/deps-native.sh installs it)";
      continue;
    }
    TempDir dir;
    const std::string src = dir / "src";
    platform::CreateDirectoryOne(src);
    for (const char* d : {"bin", "text", "deep", "deep/a", "deep/a/b", "empty-dir"})
      platform::CreateDirectoryOne(src + "/" + d);
    WriteFile(src + "/bin/random.bin", RandomBytes(300000, 31));
    WriteFile(src + "/text/readme.txt", Text(200000, 32));
    WriteFile(src + "/deep/a/b/c.txt", Text(10, 33));
    WriteFile(src + "/empty.txt", "");
    WriteFile(src + "/readonly.txt", "ro");
    ::chmod((src + "/readonly.txt").c_str(), 0444);
    struct utimbuf times = {stamp, stamp};
    ::utime((src + "/bin/random.bin").c_str(), &times);
    // The source folder is single-quoted so the temporary path may contain spaces.
    ASSERT_EQ(std::system(("cd '" + src + "' && " + c.command).c_str()), 0);

    OpenArchive zip(dir / "a.zip");
    ASSERT_NE(zip.get(), nullptr);
    const std::string out = dir / "out";
    ASSERT_EQ(CZipReader::SetBaseDirectory(zip.get(), out), ZipResult::Ok);
    int failures = 0;
    for (int32_t i = 0; i < zip.Count(); ++i) {
      ZipItem item = zip.Item(i);
      ZipResult result = CZipReader::ExtractItem(zip.get(), i, item.name);
      if (c.extracts) {
        EXPECT_EQ(result, ZipResult::Ok) << item.name;
      }
      if (result != ZipResult::Ok) ++failures;
    }
    if (!c.extracts) {
      // Four files have data, so at least four extractions must fail.
      EXPECT_GE(failures, 4);  // the files with data; folders need no password
      continue;
    }
    EXPECT_TRUE(SameBytes(ReadFile(out + "/bin/random.bin"), RandomBytes(300000, 31)));
    EXPECT_TRUE(SameBytes(ReadFile(out + "/text/readme.txt"), Text(200000, 32)));
    EXPECT_TRUE(SameBytes(ReadFile(out + "/deep/a/b/c.txt"), Text(10, 33)));
    EXPECT_EQ(platform::FileSize64(out + "/empty.txt"), 0);
    EXPECT_TRUE(platform::IsDirectory(out + "/empty-dir"));
    EXPECT_TRUE(platform::IsReadOnly(out + "/readonly.txt"));
    EXPECT_FALSE(platform::IsReadOnly(out + "/text/readme.txt"));
    platform::FileTimes onDisk;
    ASSERT_TRUE(platform::GetFileTimes(out + "/bin/random.bin", &onDisk));
    // Exact from a "UT" field; DOS stamps keep even seconds.
    const uint64_t expected = platform::UnixTimeToFileTime(stamp);
    // DOS stamps may be up to two seconds off, which is 20,000,000 ticks; a UT field from zip must
    // match exactly.
    const uint64_t slack = std::string(c.tool) == "zip" ? 0 : 2 * 10000000ull;
    EXPECT_LE(onDisk.modify > expected ? onDisk.modify - expected : expected - onDisk.modify, slack);
  }
}
#endif

}  // namespace
}  // namespace VodoZorezire
