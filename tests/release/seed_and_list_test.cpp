/*
 * Exercises the downloader's readers of the seed file and the file list, from XML structure and
 * server URLs to ids, code page 936 names and gzip inflation. Most cases write input into a
 * TempDir, open the log there with OpenLog under a fixed stamp, call the reader and then CloseLog.
 * Only after that do they read Logs/dl_<stamp>.log for the exact line the reader wrote. Parsed
 * lists are also handed to CDownloadContext, whose reported file count must equal the list's
 * length.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "run/download_context.h"
#include "release/file_list.h"
#include "release/seed_file.h"
#include "platform/files.h"
#include "support/download_log.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kMd5[] = "0123456789ABCDEF0123456789ABCDEF";

TEST(SeedFile, ReadsUrlAndListRecordOrNamesTheMissingElement) {
  // The md5 attribute is kMd5 followed by EXTRA, and the reader keeps only the first 32
  // characters.
  const std::string file = std::string(R"(<File name="allfilelist.data" size="1234" md5=")") + kMd5 + "EXTRA\"/>";
  // Each error is the tail of the logged PARSE SEEDFILE ERROR line. The cases fix the order of
  // checks as Root, Server, Http, then Exist as a child of Root, then File. A seed whose servers
  // are all refused reports no Http node, as if none were there.
  const struct {
    const char* name;
    std::string xml;
    const char* error;  // nullptr: parses
  } cases[] = {
      {"complete", "<Root><Server><Http url=\"http://h/game\"/></Server><Exist>" + file + "</Exist></Root>", nullptr},
      {"first File only",
       "<Root><Server><Http url=\"http://h/game\"/></Server><Exist>" + file +
           "<File name=\"other\" size=\"9\" md5=\"x\"/></Exist></Root>",
       nullptr},
      {"not xml", "this is not xml", "no Root node!"},
      {"no Server", "<Root><Exist>" + file + "</Exist></Root>", "no Server node!"},
      {"no Http", "<Root><Server><Ftp url=\"x\"/></Server></Root>", "no Http node!"},
      {"Exist inside Server", "<Root><Server><Http url=\"http://h/game\"/><Exist>" + file + "</Exist></Server></Root>",
       "no Exist node!"},
      {"no File", "<Root><Server><Http url=\"http://u\"/></Server><Exist><Dir/></Exist></Root>", "no File node!"},
      {"no server of ours",
       "<Root><Server><Http url=\"gopher://127.0.0.1:6379/_FLUSHALL\"/><Http url=\"T1\"/><Http url=\"\"/></Server>"
       "<Exist>" +
           file + "</Exist></Root>",
       "no Http node!"},
      {"names are case-sensitive", "<root/>", "no Root node!"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "seed.data", c.xml);
    OpenLog(dir.path(), "2016_01_01_00_00_00");
    FileInfo info;
    // url starts non-empty so that the complete cases show the reader overwrites it.
    std::string url = "unchanged";
    const bool ok = ParseSeedFile(dir / "seed.data", info, url);
    CloseLog();
    const std::string log = ReadText(dir / "Logs/dl_2016_01_01_00_00_00.log");
    if (!c.error) {
      ASSERT_TRUE(ok) << c.name;
      EXPECT_EQ(url, "http://h/game");
      EXPECT_EQ(info.name, "allfilelist.data");
      EXPECT_EQ(info.size, 1234u);
      EXPECT_STREQ(info.md5, kMd5);  // exactly 32 characters
      EXPECT_NE(log.find(":[Info]Resource URL: http://h/game\n"), std::string::npos);
      EXPECT_NE(log.find(std::string(":[Info]All-file-list File: name-allfilelist.data size-1234 md5-") + kMd5),
                std::string::npos);
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(log.find(std::string(":[Error]PARSE SEEDFILE ERROR::") + c.error + "\n"), std::string::npos)
          << c.name << "\n"
          << log;
    }
  }
}

// A server of another protocol would have libcurl speak it to the port the
// seed names, the path bytes sent raw: each is left out, logged, and the
// servers of ours keep their order.
TEST(SeedFile, ServersOfOtherProtocolsAreLeftOut) {
  TempDir dir;
  const char* urls[] = {"gopher://127.0.0.1:6379/_x",
                        "http://h/game",
                        "dict://127.0.0.1:11211/stat",
                        "telnet://127.0.0.1:23",
                        "file:///etc",
                        "ftp://h/game",
                        "HTTPS://m/game",
                        "h/no-scheme",
                        "http:///no-host",
                        "http://h:99999/game",
                        "ldap://h/game",
                        "https://m2:8443/game"};
  std::string servers;
  for (const char* url : urls) servers += std::string("<Http url=\"") + url + "\"/>";
  WriteFile(dir / "seed.data",
            "<Root><Server>" + servers + "</Server><Exist><File name=\"l\" size=\"1\" md5=\"m\"/></Exist></Root>");
  OpenLog(dir.path(), "2016_01_01_00_00_00");
  FileInfo info;
  std::vector<std::string> kept;
  const bool ok = ParseSeedFile(dir / "seed.data", info, kept);
  CloseLog();
  ASSERT_TRUE(ok);
  // The kept servers keep the order they had in the seed.
  EXPECT_EQ(kept, (std::vector<std::string>{"http://h/game", "HTTPS://m/game", "https://m2:8443/game"}));
  const std::string log = ReadText(dir / "Logs/dl_2016_01_01_00_00_00.log");
  // Each refused URL gets its own log line, quoted in full.
  for (const char* refused :
       {"gopher://127.0.0.1:6379/_x", "dict://127.0.0.1:11211/stat", "telnet://127.0.0.1:23", "file:///etc",
        "ftp://h/game", "h/no-scheme", "http:///no-host", "http://h:99999/game", "ldap://h/game"})
    EXPECT_NE(log.find(std::string("PARSE SEEDFILE ERROR::server ") + refused + " is no http or https URL, left out"),
              std::string::npos)
        << refused << "\n"
        << log;
}

TEST(SeedFile, MissingSizeIsZeroAndTheUrlIsReplacedBeforeExistIsChecked) {
  TempDir dir;
  WriteFile(
      dir / "seed.data",
      R"(<Root><Server><Http url="http://a/b?x=1&amp;y=2"/></Server><Exist><File name="l" md5="m"/></Exist></Root>)");
  FileInfo info;
  std::string url;
  // A File without a size attribute still parses, with size 0.
  ASSERT_TRUE(ParseSeedFile(dir / "seed.data", info, url));
  EXPECT_EQ(url, "http://a/b?x=1&y=2");  // entities decoded
  EXPECT_EQ(info.size, 0u);

  // Without Exist the parse fails, yet url already holds the seed's server, because it is replaced
  // before Exist is looked for.
  WriteFile(dir / "seed.data", R"(<Root><Server><Http url="http://new"/></Server></Root>)");
  url = "old";
  EXPECT_FALSE(ParseSeedFile(dir / "seed.data", info, url));
  EXPECT_EQ(url, "http://new");
}

// A signed release's seed names its signature in an element of its own: the
// seed's reader passes over it, and reads the rest as before.
TEST(SeedFile, SignatureElementIsReadOnItsOwnAndChangesNothingElse) {
  TempDir dir;
  const std::string plain =
      R"(<Root><Server><Http url="http://h/files"/></Server><Exist><File name="l" size="7" md5="M"/></Exist></Root>)";
  const std::string withSignature =
      R"(<Root><Signature name="l.minisig"/><Server><Http url="http://h/files"/></Server>)"
      R"(<Exist><File name="l" size="7" md5="M"/></Exist></Root>)";
  // The seed reads the same with a Signature element ahead of Server as without it.
  for (const std::string& seed : {plain, withSignature}) {
    WriteFile(dir / "seed.data", seed);
    FileInfo info;
    std::string url;
    ASSERT_TRUE(ParseSeedFile(dir / "seed.data", info, url)) << seed;
    EXPECT_EQ(url, "http://h/files");
    EXPECT_EQ(info.name, "l");
    EXPECT_EQ(info.size, 7u);
  }
  // The file on disk is still the signed seed the loop wrote last; once plain is written back, the
  // name is empty.
  EXPECT_EQ(SeedSignatureName(dir / "seed.data"), "l.minisig");
  WriteFile(dir / "seed.data", plain);
  EXPECT_EQ(SeedSignatureName(dir / "seed.data"), "");
}

TEST(FileList, UrlIsTheSeedFolderPlusTheListName) {
  // The last path part of the seed URL gives way to the list's name.
  EXPECT_EQ(FileListUrl("http://h/base/qzrt_release_downloader.data", "allfilelist.data"),
            "http://h/base/allfilelist.data");
  // Backslashes become slashes before the cut, giving a plain URL.
  EXPECT_EQ(FileListUrl("http:\\\\h\\base\\seed", "l.gz"), "http://h/base/l.gz");
  // With no slash at all, only the list name remains.
  EXPECT_EQ(FileListUrl("noslash", "l.gz"), "l.gz");
}

// Builds a list whose i-th File has the given id, the name dir/f<i>.bin, size 100 + i and md5
// kMd5.
std::string ListXml(const std::vector<std::string>& ids) {
  std::string xml = "<Root><Exist>";
  for (size_t i = 0; i < ids.size(); ++i)
    xml += "<File id=\"" + ids[i] + "\" name=\"dir/f" + std::to_string(i) + ".bin\" size=\"" + std::to_string(100 + i) +
           "\" md5=\"" + kMd5 + "\"/>";
  return xml + "</Exist></Root>";
}

TEST(FileList, LastIdSizesTheListAndElementsFillIt) {
  // fileCount is the larger of the element count and the last id plus one, when that id is
  // accepted: 4 gives 5, 0x10 gives 17 and 010 gives 11. Junk, negatives, 0x7FFFFFFF and ids at or
  // past the 64-bit limits leave the element count, 3.
  const struct {
    std::vector<std::string> ids;
    size_t fileCount;
  } cases[] = {
      {{"0", "1", "2"}, 3},           // the usual list
      {{"0", "1", "4"}, 5},           // gap: entries 3 and 4 stay empty
      {{"0", "0", "0"}, 3},           // expected 1, two entries appended
      {{"0", "1", " 0x10"}, 17},      // hexadecimal, leading white space
      {{"0", "1", "junk"}, 3},        // unparsable counts as 0
      {{"0", "1", "0x7FFFFFFF"}, 3},  // a wild id allocates nothing
      {{"0", "1", "010"}, 11},        // decimal, not octal
      // Ids at and beyond the ends of the 64-bit range: no overflow.
      {{"0", "1", "9223372036854775807"}, 3},
      {{"0", "1", "99999999999999999999999"}, 3},
      {{"0", "1", "0xFFFFFFFFFFFFFFFFFF"}, 3},
      {{"0", "1", "-9223372036854775808"}, 3},
      {{"0", "1", "-1"}, 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "allfile.list", ListXml(c.ids));
    std::vector<FileInfo> files(7);  // a previous run's list is replaced
    ASSERT_TRUE(ParseFileList(dir / "allfile.list", files)) << c.ids.back();
    ASSERT_EQ(files.size(), c.fileCount) << c.ids.back();
    // The run stores the list; its length is the count the window shows.
    CDownloadContext context;
    // SetFileList stores the list, and GetProgress reports its length as fileCount.
    context.SetFileList(files);
    DownloadProgress progress;
    context.GetProgress(progress);
    EXPECT_EQ(progress.fileCount, c.fileCount);
    // Elements fill the list in document order, not at their ids, so the third element sits at
    // index 2 even when its id is 4 or 0x10.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(files[i].name, "dir/f" + std::to_string(i) + ".bin");
      EXPECT_EQ(files[i].size, 100 + i);
      EXPECT_STREQ(files[i].md5, kMd5);
    }
    // Entries past the three elements stay empty, with no name and size 0.
    for (size_t i = 3; i < c.fileCount; ++i) {
      EXPECT_EQ(files[i].name, "");
      EXPECT_EQ(files[i].size, 0u);
    }
  }
}

TEST(FileList, StructureErrorsAndEmptyLists) {
  // A missing Root or Exist fails, while an empty Exist is a valid, empty list; each case must log
  // its own line.
  const struct {
    const char* xml;
    bool ok;
    const char* line;
  } cases[] = {
      {"not xml", false, ":[Error]PARSE FILELIST ERROR::no Root node!\n"},
      {"<Root><Server/></Root>", false, ":[Error]PARSE FILELIST ERROR::no Exist node!\n"},
      {"<Root><Exist></Exist></Root>", true, ":[Info]PARSE FILELIST INFO::Expected file count: 0\n"},
      {"<Root><Exist><File id=\"0\" name=\"a\" md5=\"m\"/></Exist></Root>", true,
       ":[Info]PARSE FILELIST INFO::Actula file count: 1\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "allfile.list", c.xml);
    std::vector<FileInfo> files;
    OpenLog(dir.path(), "2016_01_01_00_00_00");
    EXPECT_EQ(ParseFileList(dir / "allfile.list", files), c.ok) << c.xml;
    CloseLog();
    EXPECT_NE(ReadText(dir / "Logs/dl_2016_01_01_00_00_00.log").find(c.line), std::string::npos) << c.xml;
  }
}

TEST(FileList, NamesAreReadFromCodePage936IntoTheActiveCodePage) {
  // Code page 936 for "数据\\淺.txt" (the last byte of "淺" is the byte of
  // '\\'), then bytes that are not code page 936 at all.
  const std::string gbk = "\xCA\xFD\xBE\xDD\\\x9C\x5C.txt";
  const std::string bad = "x\x81.bin";
  TempDir dir;
  WriteFile(dir / "allfile.list", "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><Exist><File id=\"0\" name=\"" + gbk +
                                      "\" md5=\"m\"/><File id=\"1\" name=\"" + bad + "\" md5=\"m\"/></Exist></Root>");
  std::vector<FileInfo> files;
  OpenLog(dir.path(), "2016_01_01_00_00_00");
  ASSERT_TRUE(ParseFileList(dir / "allfile.list", files));
  CloseLog();
  ASSERT_EQ(files.size(), 2u);
  // The trailing byte equal to '\\' stays inside its character, so the result holds only the
  // backslash that separates folder and file.
  EXPECT_EQ(files[0].name, "数据\\淺.txt");
  // A name that does not convert keeps its raw bytes, the entry is not dropped, and the name is
  // logged in an error line.
  EXPECT_EQ(files[1].name, bad);
  EXPECT_NE(ReadText(dir / "Logs/dl_2016_01_01_00_00_00.log")
                .find(":[Error]PARSE FILELIST ERROR::File name not convertible from code page 936: " + bad + "\n"),
            std::string::npos);
}

TEST(FileList, InflatesGzipAndCopiesPlainInputThrough) {
  TempDir dir;
  // The padding makes the inflated XML far larger than its gzip file. The caps below are compared
  // with the inflated size, xml.size().
  const std::string xml = ListXml({"0", "1", "2"}) + std::string(100000, ' ');
  gzFile gz = gzopen((dir / "list.gz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, xml.data(), static_cast<unsigned>(xml.size()));
  gzclose(gz);
  ASSERT_TRUE(InflateFileList(dir / "list.gz", dir / "out1"));
  EXPECT_EQ(ReadFile(dir / "out1"), xml);

  WriteFile(dir / "plain", xml);
  ASSERT_TRUE(InflateFileList(dir / "plain", dir / "out2"));
  EXPECT_EQ(ReadFile(dir / "out2"), xml);

  // A list that inflates beyond the cap fails and leaves no output; one
  // that reaches it exactly is whole.
  ASSERT_TRUE(InflateFileList(dir / "list.gz", dir / "exact", xml.size()));
  EXPECT_EQ(ReadFile(dir / "exact"), xml);

  OpenLog(dir.path(), "2016_01_01_00_00_00");
  EXPECT_FALSE(InflateFileList(dir / "list.gz", dir / "capped", xml.size() - 1));
  EXPECT_FALSE(platform::PathExists(dir / "capped"));
  // A missing input and an output folder that does not exist both fail, and each logs its own
  // line.
  EXPECT_FALSE(InflateFileList(dir / "missing", dir / "out3"));
  EXPECT_FALSE(InflateFileList(dir / "plain", dir / "no/such/folder/out"));
  CloseLog();
  const std::string log = ReadText(dir / "Logs/dl_2016_01_01_00_00_00.log");
  EXPECT_NE(log.find(":[Error]DECOMPRESS ZLIB ERROR::Failed to open input file " + (dir / "missing")),
            std::string::npos);
  EXPECT_NE(log.find(":[Error]DECOMPRESS ZLIB ERROR::Failed to open output file "), std::string::npos);
  EXPECT_NE(log.find(":[Error]DECOMPRESS ZLIB ERROR::All-file-list file inflates beyond " +
                     std::to_string(xml.size() - 1) + " bytes!\n"),
            std::string::npos);
}

}  // namespace
}  // namespace VodoZorezire
