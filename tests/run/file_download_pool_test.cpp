// Per-file runs: skipping, resuming, verifying, requeueing and abandoning.
#include "run/file_download_pool.h"
#include "release/list_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "run/run_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "support/download_context_probe.h"
#include "support/file_utils.h"

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::RandomBytes;
using testing_support::WriteFile;

size_t Occurrences(const std::string& haystack, const std::string& text) {
  size_t n = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++n;
  return n;
}

std::vector<std::string> GetRanges(const TestHttpServer& server, const std::string& path) {
  std::vector<std::string> ranges;
  for (const auto& r : server.RequestsFor(path))
    if (r.method == "GET") ranges.push_back(r.range);
  return ranges;
}

// Starts a run and waits until the server has begun answering for `path`.
bool StartAndWaitForTransfer(RunFixture& t, const std::string& path) {
  if (!t.context.StartDownload(ConfigAt(t.target.path()))) return false;
  for (int i = 0; i < 1000 && GetRanges(t.server, path).empty(); ++i) platform::SleepMs(10);
  return !GetRanges(t.server, path).empty();
}

// Pauses as the window does, on a thread of its own; false when the pause
// did not come back within the bound (the server then stops, so that the
// run can end and the test with it).
bool PausesWithin(RunFixture& t, unsigned milliseconds) {
  const platform::Thread pause = t.context.RequestPause();
  if (!pause.Valid()) return false;
  if (pause.Wait(milliseconds)) return true;
  t.server.Stop();
  pause.Wait();
  return false;
}

class FileRun : public ::testing::Test, public RunFixture {
 protected:
  size_t Count(const std::string& text) const { return Occurrences(log, text); }
  size_t GetsFor(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : server.RequestsFor(path)) n += r.method == "GET";
    return n;
  }
};

TEST_F(FileRun, ASecondRunOverACompleteFolderTransfersNothing) {
  std::vector<ReleaseFile> files;
  for (int i = 0; i < 12; ++i)
    files.push_back({"dir" + std::to_string(i % 3) + "/f" + std::to_string(i), RandomBytes(1000 + i, i), ""});
  Publish(files);
  ASSERT_EQ(RunToEnd(), 1);
  ASSERT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  for (const auto& f : files) EXPECT_EQ(ReadFile(target / f.name), f.contents) << f.name;

  server.ClearRequests();
  const std::string firstRun = log;
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED);
  for (const auto& r : server.Requests()) EXPECT_EQ(r.path.find("/files/"), std::string::npos) << r.path;
  EXPECT_EQ(Count("has been already downloaded!"), files.size());
  // Files already in place are taken without a worker thread. (Two runs
  // within one second write one log.)
  const std::string secondRun = log.rfind(firstRun, 0) == 0 ? log.substr(firstRun.size()) : log;
  EXPECT_EQ(Occurrences(secondRun, "DOWNLOAD THREAD"), 0u) << secondRun;
  EXPECT_EQ(Occurrences(secondRun, "Download thread count: 0\n"), 1u) << secondRun;
}

TEST_F(FileRun, APartialFileIsResumedFromItsLength) {
  const std::string big = RandomBytes(2 * 1048576 + 5, 9);
  Publish({{"big.pak", big, ""}});
  WriteFile(target / "big.pak.tmp", big.substr(0, 4096));
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "big.pak"), big);
  std::vector<std::string> ranges;
  for (const auto& r : server.RequestsFor("/files/big.pak"))
    if (r.method == "GET") ranges.push_back(r.range);
  EXPECT_EQ(ranges, std::vector<std::string>{"bytes=4096-"});
  EXPECT_EQ(Count("File has been downloaded partially: "), 1u);
  EXPECT_EQ(Count("big.pak.tmp"), 0u) << "the partial file is named by its target";
  EXPECT_NE(log.find(" with 4096 Bytes\n"), std::string::npos);
}

TEST_F(FileRun, AConnectionDroppedMidFileResumesFromTheKeptBytes) {
  const std::string big = RandomBytes(3 * 1048576, 4);
  Publish({{"big.pak", big, ""}});
  server.SetFault("/files/big.pak", Fault::DropAfterBytes(1048576).Times(2));  // the size probe and the first GET
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "big.pak"), big);
  std::vector<std::string> ranges;
  for (const auto& r : server.RequestsFor("/files/big.pak"))
    if (r.method == "GET") ranges.push_back(r.range);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  EXPECT_EQ(ranges[1].rfind("bytes=", 0), 0u);
  EXPECT_GE(std::stoll(ranges[1].substr(6)), 32768);  // resumed, not started over
}

TEST_F(FileRun, FilesThatNeverVerifyAreRetriedTwiceThenAbandoned) {
  const std::string contents = "contents of the file";
  std::string lower = testing_support::Md5Hex(contents);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const struct {
    const char* name;
    std::string md5;
  } cases[] = {{"wrong digest", std::string(32, 'A')}, {"lower-case digest", lower}};
  for (const auto& c : cases) {
    RunFixture t;
    t.Publish({{"bad.bin", contents, c.md5}, {"good.bin", "fine", ""}});
    ASSERT_EQ(t.RunToEnd(), 1) << c.name;
    EXPECT_EQ(t.context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED) << c.name;
    auto count = [&t](const std::string& text) { return Occurrences(t.log, text); };
    EXPECT_EQ(count("bad.bin is downloaded, but having wrong MD5!"), 3u) << c.name;
    EXPECT_EQ(count(":[Info]File bad.bin cannot be downloaded now. There will be another try!\n"), 2u) << c.name;
    EXPECT_EQ(count(":[Error]Downloading bad.bin is over maximum try counts. It is abandoned!\n"), 1u) << c.name;
    EXPECT_FALSE(platform::PathExists(t.target / "bad.bin")) << c.name;
    EXPECT_EQ(ReadFile(t.target / "good.bin"), "fine") << c.name;
    // What happened, and only that: the file arrived, its digest was wrong,
    // and nothing stood at its name to be deleted.
    EXPECT_EQ(count(":[Error]DOWNLOAD THREAD 0::File bad.bin arrived with a wrong MD5 (listed " + c.md5 +
                    "), it was not kept!\n") +
                  count(":[Error]DOWNLOAD THREAD 1::File bad.bin arrived with a wrong MD5 (listed " + c.md5 +
                        "), it was not kept!\n"),
              3u)
        << c.name << t.log;
    EXPECT_EQ(count("Failed to download file"), 0u) << c.name << t.log;
    EXPECT_EQ(count("Failed to delete"), 0u) << c.name << t.log;
  }
}

// What is done is decided per file by the record and one stat, never by
// reading: a recorded file that is gone is fetched again unless it is an
// unpacked package whose items all stand at their sizes; a file at its name
// of another size, or one the record accepted with other content than the
// list now names, is fetched again.
TEST_F(FileRun, TheRecordAndOneStatDecideEachFile) {
  const std::string md5Of1 = testing_support::Md5Hex("1");
  const struct {
    const char* name;
    const char* listed;  // what the release holds
    const char* onDisk;  // nullptr: nothing at the name
    const char* record;  // the value of its mark, nullptr: none
    const char* items;   // its package item list, nullptr: none
    bool fetched;
  } cases[] = {
      {"gone.bin", "g", nullptr, "1", nullptr, true},
      {"qzrt-package-1.zip", "p1", nullptr, "1", "1 00000000 in/one.txt\n", false},
      {"qzrt-package-2.zip", "p2", nullptr, "1", "1 00000000 in/lost.txt\n", true},
      {"qzrt-package-3.zip", "p3", nullptr, "1", "5 00000000 in/one.txt\n", true},
      {"qzrt-package-4.zip", "p4", nullptr, "1", nullptr, false},  // unpacked by an older program
      {"short.bin", "12345", "123", nullptr, nullptr, true},
      {"long.bin", "12", "123", "1", nullptr, true},
      {"changed.bin", "new", "old", "1,3,00000000000000000000000000000000", nullptr, true},
      {"same.bin", "abc", "xyz", nullptr, nullptr, false},  // a size that fits is taken without a read
      {"kept.bin", "1", "1", nullptr, nullptr, false},
  };
  std::vector<ReleaseFile> files;
  std::string record = "[State]\r\n";
  CreateParentDirectories(target / "in/");
  CreateParentDirectories(target / "DL/packages/");
  WriteFile(target / "in/one.txt", "1");
  for (const auto& c : cases) {
    files.push_back({c.name, c.listed, ""});
    if (c.onDisk) WriteFile(target / c.name, c.onDisk);
    if (c.record) record += std::string(c.name) + "=" + c.record + "\r\n";
    if (c.items) WriteFile(target / ("DL/packages/" + std::string(c.name) + ".items"), c.items);
  }
  record += "kept.bin=1," + std::string("1,") + md5Of1 + "\r\n";
  Publish(files);
  WriteFile(target / "DL/download.ini", record);
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetsFor(std::string("/files/") + c.name), c.fetched ? 1u : 0u);
    if (c.fetched) EXPECT_EQ(ReadFile(target / c.name), c.listed);
  }
  EXPECT_EQ(Count("has a downloaded-record, skipping downloading this time.\n"), 2u) << log;
  // Every file is now marked with what it was accepted with, in a value
  // whose integer a profile reader still takes for 1.
  const std::string after = ReadFile(target / "DL/download.ini");
  EXPECT_NE(after.find("changed.bin=1,3," + testing_support::Md5Hex("new") + "\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("changed.bin=1,3,0000"), std::string::npos) << after;
  EXPECT_NE(after.find("short.bin=1,5," + testing_support::Md5Hex("12345") + "\r\n"), std::string::npos) << after;
  CDownloadStateFile next;
  next.SetPath(target / "DL/download.ini");
  for (const auto& c : cases) EXPECT_FALSE(next.DisagreesWith(context.Files()[&c - cases])) << c.name;
}

TEST_F(FileRun, OneMebibyteIsTheLastSmallFile) {
  const std::string small = RandomBytes(1048576, 1), large = RandomBytes(1048577, 2);
  Publish({{"small.bin", small, ""}, {"large.bin", large, ""}});
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "small.bin"), small);
  EXPECT_EQ(ReadFile(target / "large.bin"), large);
  // Small files go straight to the server; larger ones through the routing.
  EXPECT_EQ(log.find("REVURE::FetchURLByCDN: " + server.Url("/files/small.bin")), std::string::npos) << log;
  EXPECT_NE(log.find("REVURE::FetchURLByCDN: " + server.Url("/files/large.bin")), std::string::npos) << log;
}

TEST_F(FileRun, NamesReachTheServerEncodedAndLandOnDiskAsListed) {
  const std::vector<std::string> names = {"a b.txt", "100%.txt", "x&y=z.txt", "c+d.txt", "e#f.txt"};
  std::vector<ReleaseFile> files;
  for (const auto& n : names) files.push_back({"odd/" + n, "file " + n, ""});
  Publish(files);
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  for (const auto& n : names) {
    EXPECT_EQ(ReadFile(target / ("odd/" + n)), "file " + n) << n;
    EXPECT_EQ(GetsFor("/files/odd/" + n), 1u) << n;
  }
  EXPECT_NE(log.find("/files/odd/a%20b.txt"), std::string::npos);
  EXPECT_NE(log.find("/files/odd/100%25.txt"), std::string::npos);
}

// The list carries code page 936; the process's active code page is UTF-8
// (POSIX, and Windows through the programs' manifest).
TEST_F(FileRun, CodePage936NamesAreFetchedAsUtf8AndKeptInTheActiveCodePage) {
  // The second byte of "淺" in code page 936 is the byte of '\\'.
  const std::string name = "中文目录/淺 1.txt";
  Publish({{name, "汉字", ""}});
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(GetsFor("/files/" + name), 1u);
  EXPECT_EQ(ReadFile(target / name), "汉字");
  EXPECT_NE(log.find("/files/%E4%B8%AD%E6%96%87%E7%9B%AE%E5%BD%95/%E6%B7%BA%201.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("::Target File: " + name + "\n"), std::string::npos);
  EXPECT_NE(ReadFile(target / "DL/download.ini").find(name + "=1"), std::string::npos);

  // The second run finds the file under the same name.
  server.ClearRequests();
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(GetsFor("/files/" + name), 0u);
}

TEST(FileUrl, EachPartBecomesUtf8FromItsOwnCodePageBeforeSeparatorsAreMade) {
  const struct {
    std::string base, name, url;
  } cases[] = {
      {"http://h/files", "a\\b c.txt", "http://h/files/a/b%20c.txt"},
      // The seed's text is code page 936 ("\xCE\xC4" is "文"); the name is
      // already in the active code page.
      {"http://h/\xCE\xC4\\files", "中/淺.txt", "http://h/%E6%96%87/files/%E4%B8%AD/%E6%B7%BA.txt"},
      {"http://h/files", "x\xFF.bin", ""},  // not in the active code page
  };
  for (const auto& c : cases) EXPECT_EQ(FileUrl(c.base, c.name), c.url) << c.name;
}

TEST_F(FileRun, NamesThatLeaveTheTargetFolderAreRefused) {
  Publish({{"ok.bin", "ok", ""}});
  // A list that names files outside the game folder.
  const std::string list = "<Root><Exist><File id=\"0\" name=\"ok.bin\" size=\"2\" md5=\"" +
                           testing_support::Md5Hex("ok") +
                           "\"/><File id=\"1\" name=\"../outside.bin\" size=\"2\" md5=\"" +
                           testing_support::Md5Hex("ok") + "\"/></Exist></Root>";
  PublishList(list);
  WriteFile(serverRoot / "outside.bin", "ok");
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
  EXPECT_EQ(Count("Unsafe file name refused: ../outside.bin"), 3u);
  EXPECT_FALSE(platform::PathExists(target.path() + "/../outside.bin"));
  EXPECT_EQ(server.RequestsFor("/outside.bin").size(), 0u);
  EXPECT_TRUE(IsSafeListName("a/b\\c.txt"));
  for (const char* bad : {"../x", "a/../../x", "..\\x", "./a", "/etc/x", "\\\\server\\x", "C:x", "a/./b"})
    EXPECT_FALSE(IsSafeListName(bad)) << bad;
}

#ifndef _WIN32
// A link planted in the game folder must not carry a download outside it.
class FileRunWithLinks : public FileRun {
 protected:
  bool IsLink(const std::string& path) const { return std::filesystem::is_symlink(path); }
  void Link(const std::string& to, const std::string& at) { std::filesystem::create_symlink(to, at); }
  TempDir outside;
};

TEST_F(FileRunWithLinks, ALinkAtAFileOrItsPartialFileIsReplacedByTheFile) {
  const std::string big = RandomBytes(2 * 1048576 + 3, 5);
  Publish({{"kept.bin", "listed", ""}, {"fresh.bin", "fresh", ""}, {"big.pak", big, ""}});
  WriteFile(outside / "player.txt", "the player's own file");
  WriteFile(outside / "partial", big.substr(0, 4096));
  Link(outside / "player.txt", target / "kept.bin");       // taken for a finished file
  Link(outside / "absent.txt", target / "fresh.bin.tmp");  // a dangling link is created through
  Link(outside / "partial", target / "big.pak.tmp");       // resumed by appending through it
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(outside / "player.txt"), "the player's own file");
  EXPECT_FALSE(platform::PathExists(outside / "absent.txt"));
  EXPECT_TRUE(ReadFile(outside / "partial") == big.substr(0, 4096)) << "written through the partial file's link";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"kept.bin", "listed"}, {"fresh.bin", "fresh"}, {"big.pak", big}};
  for (const auto& f : files) {
    EXPECT_FALSE(IsLink(target / f.name)) << f.name;
    EXPECT_TRUE(ReadFile(target / f.name) == f.bytes) << f.name;
  }
  EXPECT_EQ(Count("was a link, not the file: the link was removed\n"), 3u) << log;
}

// A file that would be taken as it is, were it not for a link: the link
// decides as it does for a file still to fetch.
TEST_F(FileRunWithLinks, ACompleteFileIsTakenOnlyWithoutALinkOnItsWay) {
  Publish({{"data/maps.txt", "maps", ""}, {"kept.bin", "kept", ""}, {"top.bin", "top", ""}});
  platform::CreateDirectoryOne(outside / "data");
  WriteFile(outside / "data/maps.txt", "MAPS");  // the listed size, behind a linked folder
  Link(outside / "data", target / "data");
  WriteFile(target / "kept.bin", "kept");
  WriteFile(target / "top.bin", "top");
  Link(outside / "absent.txt", target / "kept.bin.tmp");
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED) << log;
  EXPECT_EQ(Count("File data/maps.txt refused: folder " + target.path() + "/data is a link!\n"), 3u) << log;
  EXPECT_EQ(Count("has been already downloaded!"), 2u) << log;
  EXPECT_EQ(ReadFile(outside / "data/maps.txt"), "MAPS");
  EXPECT_FALSE(IsLink(target / "kept.bin.tmp"));
  EXPECT_EQ(Count(target / "kept.bin.tmp" + " was a link, not the file: the link was removed\n"), 1u) << log;
  for (const char* name : {"kept.bin", "top.bin"}) EXPECT_EQ(GetsFor(std::string("/files/") + name), 0u) << name;
}

TEST_F(FileRunWithLinks, AFileWhoseFolderIsALinkIsRefused) {
  Publish({{"data/maps.txt", "maps", ""}, {"data/deep/x.bin", "x", ""}, {"top.bin", "top", ""}});
  platform::CreateDirectoryOne(outside / "data");
  Link(outside / "data", target / "data");
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED) << log;
  EXPECT_EQ(ReadFile(target / "top.bin"), "top");
  EXPECT_FALSE(platform::PathExists(outside / "data/maps.txt"));
  EXPECT_FALSE(platform::PathExists(outside / "data/maps.txt.tmp"));
  EXPECT_FALSE(platform::PathExists(outside / "data/deep"));
  for (const char* name : {"data/maps.txt", "data/deep/x.bin"})
    EXPECT_EQ(Count(std::string("File ") + name + " refused: folder " + target.path() + "/data is a link!\n"), 3u)
        << log;
  EXPECT_TRUE(IsLink(target / "data")) << "the player's link stays";
  EXPECT_EQ(server.RequestsFor("/files/data/maps.txt").size(), 0u);
}
#endif

TEST(FileListNames, WindowsDeviceNamesAreUnsafeInEverySegmentAndCase) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"aux.txt", false},
      {"NUL", false},
      {"data\\con.cfg", false},
      {"data/Con", false},
      {"prn.tar.gz", false},
      {"COM1", false},
      {"lpt9.log", false},
      {"com0/x.bin", false},
      {"CONIN$", false},
      {"conout$.txt", false},
      {"AUX .txt", false},
      {"nul.", false},
      {"a/LPT\xC2\xB9.dat", false},  // a superscript one
      {"console.txt", true},
      {"auxiliary/x", true},
      {"com10", true},
      {"lpt", true},
      {"a.con", true},
      {"con_/x.bin", true},
      {"data/null.cfg", true},
      {"comx.bin", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeListName(c.name), c.safe) << c.name;
}

// Lists are made for Windows, where such a name opens the device and "exists"
// with nothing on disk: a run refuses them on every system, and never counts
// one as downloaded.
TEST_F(FileRun, DeviceNamesAreRefusedNeverTakenForDownloadedFiles) {
  Publish({{"ok.bin", "ok", ""}});
  const char* const devices[] = {"aux.txt", "NUL", "data\\con.cfg"};
  std::string list = "<Root><Exist>" + testing_support::ListEntryXml(0, "ok.bin", "ok");
  for (size_t i = 0; i < 3; ++i) list += testing_support::ListEntryXml(i + 1, devices[i], "ok");
  PublishList(list + "</Exist></Root>");
#ifndef _WIN32
  // Served where a system can hold them, so only the refusal keeps them out.
  platform::CreateDirectoryOne(serverRoot / "files/data");
  for (const char* name : {"aux.txt", "NUL", "data/con.cfg"})
    WriteFile(serverRoot / ("files/" + std::string(name)), "ok");
#endif
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED) << log;
  for (const char* name : devices) EXPECT_EQ(Count(std::string("Unsafe file name refused: ") + name + "\n"), 3u) << log;
  EXPECT_EQ(Count("already downloaded"), 0u) << log;
  EXPECT_EQ(ReadFile(target / "ok.bin"), "ok");
  for (const auto& r : server.Requests())
    if (r.path.rfind("/files/", 0) == 0) EXPECT_EQ(r.path, "/files/ok.bin");
}

// kFoldRefused: refused as one file with an earlier entry on Windows, where
// its name then opens that entry's file.
enum Outcome { kInstalled, kRefused, kRepeated, kFoldRefused };
// Windows takes names that differ only in case, or in dots closing them, for
// one name.
#ifdef _WIN32
constexpr Outcome kRepeatedOnWindows = kRepeated;
#else
constexpr Outcome kRepeatedOnWindows = kInstalled;
#endif

// Names are compared as Windows compares them, on every system: case (of
// any script with case), and the dots and spaces that close a segment.
TEST(FileListNames, WindowsFoldsNamesTheSameOnEverySystem) {
  const struct {
    const char* a;
    const char* b;
    bool one;
  } cases[] = {
      {"a.txt", "a.txt.", true},
      {"b.txt ", "B.TXT", true},
      {"c.txt . .", "c.txt", true},
      {"Dir/x.bin", "dir./X.BIN", true},
      {"d\\x", "D/X", true},
      {"\xC3\x84.txt", "\xC3\xA4.txt", true},
      {"数据/一.txt", "数据/一.txt .", true},
      {"a.txt", "a.txt.x", false},
      {"a.b.txt", "a.btxt", false},
      {"数据", "数掘", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsNameKey(c.a) == WindowsNameKey(c.b), c.one) << c.a << " | " << c.b;
  const std::vector<std::string> names = {"a.txt", "A.TXT.", "b", "B", "", "a.txt "};
  const std::vector<std::string> contents = {"1", "2", "3", "3", "4", "1"};
  EXPECT_EQ(ConflictingFoldedNames(names, contents),
            (std::vector<size_t>{kNoConflict, 0, kNoConflict, kNoConflict, kNoConflict, kNoConflict}));
}

TEST(FileListNames, ClashingNamesAreRefusedAndRepeatedNamesFetchedOnce) {
  struct Listed {
    std::string name;
    std::string bytes;
    Outcome outcome;
  };
  const std::string big = RandomBytes(2 * 1048576 + 3, 17);
  const struct {
    const char* what;
    std::vector<Listed> listed;  // in list order
    void (*arrange)(RunFixture&, const std::string& big);
  } cases[] = {
      {"a file that is another's folder",
       {{"a/b", "ab", kInstalled}, {"a", "A", kRefused}, {"ok", "ok", kInstalled}},
       nullptr},
      {"a name that is another's partial file",
       {{"x", "xx", kInstalled}, {"x.tmp", "xt", kRefused}, {"ok", "ok", kInstalled}},
       nullptr},
      {"a partial file that is another's folder", {{"p", "pp", kRefused}, {"p.tmp/q", "pq", kInstalled}}, nullptr},
      {"a folder on disk at a file's name",
       {{"d", "dd", kRefused}, {"ok", "ok", kInstalled}},
       [](RunFixture& t, const std::string&) { platform::CreateDirectoryOne(t.target / "d"); }},
      // Two workers would resume into one partial file.
      {"a name listed twice over a partial file",
       {{"dup.bin", big, kInstalled}, {"dup.bin", big, kRepeated}, {"ok", "ok", kInstalled}},
       [](RunFixture& t, const std::string& bytes) { WriteFile(t.target / "dup.bin.tmp", bytes.substr(0, 4096)); }},
      {"one name with either separator", {{"s/t.bin", "st", kInstalled}, {"s\\t.bin", "st", kRepeated}}, nullptr},
      {"names equal but for case or closing dots",
       {{"Case.bin", "cc", kInstalled},
        {"case.bin", "cc", kRepeatedOnWindows},
        {"e", "ee", kInstalled},
        {"e.", "ee", kRepeatedOnWindows}},
       nullptr},
      // One file on Windows, listed with two contents: whichever is fetched,
      // the other entry's file would be wrong (a verify right after fails),
      // on every system, since lists are made for Windows.
      {"names Windows takes for one file, with other content",
       {{"a.txt", "a", kInstalled},
        {"a.txt.", "a2", kFoldRefused},
        {"B.TXT", "b", kInstalled},
        {"b.txt ", "b2", kFoldRefused},
        {"c.txt", "c", kInstalled},
        {"c.txt . .", "c2", kFoldRefused},
        {"d/e.txt", "e", kInstalled},
        {"D/E.txt", "e2", kFoldRefused},
        {"ok", "ok", kInstalled}},
       nullptr},
  };
  for (const auto& c : cases) {
    RunFixture t;
    std::string xml = "<Root><Exist>";
    for (size_t i = 0; i < c.listed.size(); ++i) {
      const Listed& f = c.listed[i];
      xml += testing_support::ListEntryXml(i, f.name, f.bytes);
      if (f.outcome != kInstalled) continue;
      const std::string served = t.serverRoot / ("files/" + f.name);
      CreateParentDirectories(served);
      WriteFile(served, f.bytes);
    }
    t.PublishList(xml + "</Exist></Root>");
    if (c.arrange) c.arrange(t, big);
    ASSERT_EQ(t.RunToEnd(), 1) << c.what;

    const std::string record = ReadFile(t.target / "DL/download.ini");
    size_t installed = 0, refused = 0;
    for (const Listed& f : c.listed) {
      const std::string at = c.what + std::string(": ") + f.name;
      switch (f.outcome) {
        case kInstalled:
          ++installed;
          EXPECT_EQ(ReadFile(t.target / f.name), f.bytes) << at;
          EXPECT_FALSE(platform::PathExists(t.target / (f.name + ".tmp"))) << at;
          EXPECT_NE(record.find("\n" + f.name + "=1"), std::string::npos) << at;
          break;
        case kRefused:
          ++refused;
          EXPECT_NE(t.log.find(":[Error]DOWNLOAD FILE ERROR::File name refused: " + f.name + " "), std::string::npos)
              << at << "\n"
              << t.log;
          EXPECT_LT(platform::FileSize64(t.target / f.name), 0) << at;  // no file of that name
          EXPECT_EQ(record.find("\n" + f.name + "=1"), std::string::npos) << at;
          break;
        case kFoldRefused:
          ++refused;
          EXPECT_NE(t.log.find(":[Error]DOWNLOAD FILE ERROR::File name refused: " + f.name + " is the file "),
                    std::string::npos)
              << at << "\n"
              << t.log;
          EXPECT_EQ(record.find("\n" + f.name + "=1"), std::string::npos) << at;
          break;
        case kRepeated:
          EXPECT_NE(t.log.find(":[Error]DOWNLOAD FILE ERROR::Duplicate file name skipped: " + f.name + " "),
                    std::string::npos)
              << at << "\n"
              << t.log;
          break;
      }
    }
    size_t gets = 0;
    for (const auto& r : t.server.Requests()) gets += r.method == "GET" && r.path.rfind("/files/", 0) == 0;
    EXPECT_EQ(gets, installed) << c.what;
    EXPECT_EQ(t.context.State(), refused ? DOWNLOAD_STATE_FAILED : DOWNLOAD_STATE_SUCCEEDED) << c.what << "\n" << t.log;
    if (refused) {
      EXPECT_EQ(t.context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED) << c.what;
    }
  }
}

TEST_F(FileRun, APauseMidRunKeepsTheWorkAndTheNextRunCompletesIt) {
  std::vector<ReleaseFile> files;
  for (int i = 0; i < 30; ++i) files.push_back({"f" + std::to_string(i), RandomBytes(20000, 100 + i), ""});
  Publish(files);
  server.SetThrottle(200000);
  ASSERT_TRUE(context.StartDownload(ConfigAt(target.path())));
  while (context.State() != DOWNLOAD_STATE_DOWNLOADING && context.MainThread().IsRunning()) platform::SleepMs(10);
  platform::SleepMs(500);
  const platform::Thread pause = context.RequestPause();
  EXPECT_TRUE(pause.Wait());
  EXPECT_EQ(pause.ExitCode(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_PAUSED);
  server.SetThrottle(0);
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  for (const auto& f : files) EXPECT_EQ(ReadFile(target / f.name), f.contents) << f.name;
}

// A pause cuts the transfers under way short, small files and trickling
// servers included, instead of waiting for them; the partial file keeps what
// arrived and the next run goes on from it.
TEST(FilePause, ReturnsPromptlyAndTheNextRunResumesByteExact) {
  const struct {
    const char* name;
    size_t size;
    uint64_t bytesPerSecond;
  } cases[] = {
      {"small file at 2 B/s", 200000, 2},
      {"large file at 2 B/s", 2 * 1048576, 2},
      {"large file at 2 MB/s", 16 * 1048576, 2000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    const std::string contents = RandomBytes(c.size, 77);
    t.Publish({{"slow.bin", contents, ""}});
    t.server.SetFault("/files/slow.bin", Fault::SlowBody(c.bytesPerSecond));
    ASSERT_TRUE(StartAndWaitForTransfer(t, "/files/slow.bin"));
    platform::SleepMs(1500);
    // Today's transfers would take minutes to hours to end by themselves.
    ASSERT_TRUE(PausesWithin(t, 5000));
    EXPECT_EQ(t.context.State(), DOWNLOAD_STATE_PAUSED);
    EXPECT_FALSE(platform::PathExists(t.target / "slow.bin"));
    const std::string kept = ReadFile(t.target / "slow.bin.tmp");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_TRUE(kept == contents.substr(0, kept.size()));

    t.server.ClearFaults();
    t.server.ClearRequests();
    ASSERT_EQ(t.RunToEnd(), 1);
    EXPECT_EQ(t.context.State(), DOWNLOAD_STATE_SUCCEEDED) << t.log;
    EXPECT_TRUE(ReadFile(t.target / "slow.bin") == contents);
    const auto ranges = GetRanges(t.server, "/files/slow.bin");
    ASSERT_EQ(ranges.size(), 1u);
    // Small and large files alike go on from the partial file.
    EXPECT_EQ(ranges[0], "bytes=" + std::to_string(kept.size()) + "-");
  }
}

// Whatever stands at a file's final name has matched its MD5, whenever the
// run was stopped: a file that does not match never counts as done.
TEST(FileVerification, AFileReachesItsNameOnlyAfterItsDigestMatched) {
  const std::string right = RandomBytes(3 * 1048576, 31);
  std::string wrong = right;
  wrong[wrong.size() / 2] ^= 0x55;
  const struct {
    const char* name;
    std::string served;
    std::string partial;  // left by an earlier run
    bool pauseMidRun;
    bool done;
    size_t gets;
  } cases[] = {
      // Stopped between its transfer and its check: the complete partial
      // file is checked, then moved, without a transfer.
      {"complete partial file, right content", right, right, false, true, 0},
      {"complete partial file, wrong content", right, wrong, false, true, 1},
      {"complete partial file of a file served wrong", wrong, wrong, false, false, 2},
      {"paused while a wrong file is transferred and checked", wrong, "", true, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.Publish({{"game.pak", c.served, testing_support::Md5Hex(right)}});
    if (!c.partial.empty()) WriteFile(t.target / "game.pak.tmp", c.partial);
    if (c.pauseMidRun) {
      t.server.SetFault("/files/game.pak", Fault::SlowBody(3000000));
      ASSERT_TRUE(StartAndWaitForTransfer(t, "/files/game.pak"));
      platform::SleepMs(1200);
      ASSERT_TRUE(PausesWithin(t, 10000));
      EXPECT_FALSE(platform::PathExists(t.target / "game.pak"));
      t.server.ClearFaults();
      t.server.ClearRequests();
    }
    ASSERT_EQ(t.RunToEnd(), 1);
    EXPECT_EQ(t.context.State(), c.done ? DOWNLOAD_STATE_SUCCEEDED : DOWNLOAD_STATE_FAILED) << t.log;
    EXPECT_EQ(platform::PathExists(t.target / "game.pak"), c.done);
    if (c.done) EXPECT_TRUE(ReadFile(t.target / "game.pak") == right);
    EXPECT_EQ(ReadFile(t.target / "DL/download.ini").find("game.pak=1") != std::string::npos, c.done);
    EXPECT_EQ(Occurrences(t.log, "has been already downloaded"), 0u);
    EXPECT_EQ(GetRanges(t.server, "/files/game.pak").size(), c.gets);
  }
}

// A partial file longer than the listed file is not a beginning of it: it
// goes, and the file is fetched whole (resuming past its end would count a
// negative rest and ask for bytes that are not there).
TEST_F(FileRun, APartialFileLongerThanTheListedFileIsFetchedAgain) {
  const std::string big = RandomBytes(1048576 + 100, 12);
  Publish({{"big.pak", big, ""}});
  WriteFile(target / "big.pak.tmp", big + RandomBytes(5000, 13));
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(ReadFile(target / "big.pak") == big);
  EXPECT_EQ(GetRanges(server, "/files/big.pak"), std::vector<std::string>{""});
  EXPECT_EQ(Count("more than the listed 1048676, removing it!"), 1u);
}

// An answer longer than the listed file is cut off and counts as a failed
// attempt; the next attempt fetches the file.
TEST_F(FileRun, AnAnswerLongerThanTheFileIsAFailedAttempt) {
  const std::string contents = RandomBytes(300000, 14);
  Publish({{"f.bin", contents, ""}});
  // A file listed at 1 MiB or less is not probed: the direct GET and the
  // routed one of the first attempt meet the fault.
  server.SetFault("/files/f.bin", Fault::EndlessBody().Times(2));
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(ReadFile(target / "f.bin") == contents);
  EXPECT_EQ(Count("fetch_thread body longer than the 300000 bytes expected"), 2u);
  EXPECT_EQ(Count("DOWNLOAD THREAD 0::Download f.bin failed !!! Try count: 1.\n"), 1u);
}

// A file listed at 1 MiB or less has its time limit as a stall guard only:
// on a slow but steady line it comes in one transfer, however long that
// takes; a stalled transfer is still cut, and the next attempt resumes from
// what arrived.
TEST(SmallFileTimeLimit, EndsOnlyAStalledTransferAndKeepsWhatArrived) {
  SetSmallFileTimeLimit(2);  // stands for 10 s
  const std::string contents = RandomBytes(1000 * 1024, 15);
  const struct {
    const char* name;
    Fault fault;
    std::vector<std::string> ranges;
  } cases[] = {
      {"slow but steady line", Fault::SlowBody(256 * 1024), {""}},  // about twice the limit
      {"stalled line", Fault::StallAfterBytes(300000).Times(1), {"", "bytes=300000-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    t.Publish({{"small.bin", contents, ""}});
    t.server.SetFault("/files/small.bin", c.fault);
    EXPECT_EQ(t.RunToEnd(), 1);
    EXPECT_EQ(t.context.State(), DOWNLOAD_STATE_SUCCEEDED) << t.log;
    EXPECT_TRUE(ReadFile(t.target / "small.bin") == contents);
    EXPECT_EQ(GetRanges(t.server, "/files/small.bin"), c.ranges);
  }
  SetSmallFileTimeLimit(0);
}

// Behind a mirror that redirects every file, a file over 1 MiB is sized
// where the transfer will fetch it.
TEST_F(FileRun, ALargeFileBehindARedirectArrives) {
  const std::string big = RandomBytes(2 * 1048576 + 3, 16);
  Publish({{"big.pak", big, ""}});
  ASSERT_TRUE(platform::CreateDirectoryOne(serverRoot / "mirror"));
  WriteFile(serverRoot / "mirror/big.pak", big);
  server.SetFault("/files/big.pak", Fault::RedirectTo("/mirror/big.pak"));
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(ReadFile(target / "big.pak") == big);
  EXPECT_EQ(GetRanges(server, "/mirror/big.pak"), std::vector<std::string>{""});
}

// A worker that a stop ends before its first attempt keeps no path from its
// previous task: the pool's clean-up of an unfinished task must not remove
// the file the worker finished before.
TEST(FileWorker, ATaskEndedBeforeItsFirstAttemptRemovesNothing) {
  TempDir dir;
  CDownloadContext context;
  context.Configure(BareConfigAt(dir.path()));
  context.AllocateWorkerSlots(1);
  WriteFile(dir / "done.bin", "done");
  FileInfo done, next;
  done.size = 4;
  done.name = "done.bin";
  next.size = 4;
  next.name = "next.bin";
  CFileDownloadThread worker;
  worker.AssignTask(done, &context, false);
  worker.Run();  // present: accepted as it is
  ASSERT_EQ(worker.m_status, FILE_DOWNLOAD_STATUS_SUCCESS);
  worker.AssignTask(next, &context, false);
  context.RequestStop();
  worker.Run();
  EXPECT_EQ(worker.m_status, FILE_DOWNLOAD_STATUS_PROCESSING);
  EXPECT_TRUE(worker.m_localPath.empty());
  EXPECT_EQ(ReadFile(dir / "done.bin"), "done");
}

// A partial file marked read-only (copied from a disc, restored by a backup
// tool) is written on like any other, small and large, and the finished
// file is not left read-only either.
TEST_F(FileRun, AReadOnlyPartialFileIsResumed) {
  const std::string big = RandomBytes(2 * 1048576 + 5, 19), small = RandomBytes(5000, 20);
  Publish({{"big.pak", big, ""}, {"small.bin", small, ""}});
  WriteFile(target / "big.pak.tmp", big.substr(0, 4096));
  WriteFile(target / "small.bin.tmp", small.substr(0, 100));
  for (const char* partial : {"big.pak.tmp", "small.bin.tmp"})
    ASSERT_TRUE(platform::SetReadOnly(target / partial, true));
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(ReadFile(target / "big.pak") == big);
  EXPECT_TRUE(ReadFile(target / "small.bin") == small);
  EXPECT_EQ(GetRanges(server, "/files/big.pak"), std::vector<std::string>{"bytes=4096-"});
  for (const char* name : {"big.pak", "small.bin"}) EXPECT_FALSE(platform::IsReadOnly(target / name)) << name;
}

// A context set up as the list stage leaves it, for running a pool directly.
void PrepareListedRun(RunFixture& t, const std::vector<ReleaseFile>& files) {
  t.Publish(files);
  platform::CreateDirectoryOne(t.target / "DL");
  DownloadConfig config = BareConfigAt(t.target.path());
  config.useStateFile = true;
  t.context.Configure(config);
  t.context.SetResourceUrl(t.server.Url("/files"));
  t.context.SetStateFile(t.target / "DL/download.ini");
  std::vector<FileInfo> listed;
  for (const ReleaseFile& f : files) {
    FileInfo info;
    info.size = f.contents.size();
    info.name = f.name;
    std::snprintf(info.md5, sizeof info.md5, "%s", testing_support::Md5Hex(f.contents).c_str());
    listed.push_back(info);
  }
  t.context.SetFileList(listed);
}

// Every listed byte is credited once by the end of a run, however its file
// came: fetched, resumed from a partial file, resumed again after a dropped
// connection, found in place, found marked done, or adopted as a complete
// partial file. The progress shown ends at the listed total, not beyond it.
TEST(FileCredits, AddUpToTheListedTotal) {
  RunFixture t;
  const std::string resumed = RandomBytes(2 * 1048576 + 9, 22), dropped = RandomBytes(3 * 1048576, 21);
  const std::vector<ReleaseFile> files = {
      {"fetched.bin", RandomBytes(7000, 23), ""},
      {"resumed.pak", resumed, ""},
      {"dropped.pak", dropped, ""},
      {"present.bin", "present", ""},
      {"marked.bin", "marked", ""},
      {"adopted.bin", "adopted", ""},
  };
  PrepareListedRun(t, files);
  // The size probe and the first GET: the second attempt resumes from
  // further on than the first.
  t.server.SetFault("/files/dropped.pak", Fault::DropAfterBytes(1048576).Times(2));
  WriteFile(t.target / "dropped.pak.tmp", dropped.substr(0, 4096));
  WriteFile(t.target / "resumed.pak.tmp", resumed.substr(0, 4096));
  WriteFile(t.target / "present.bin", "present");
  WriteFile(t.target / "DL/download.ini", "[State]\r\nmarked.bin=1\r\n");
  WriteFile(t.target / "adopted.bin.tmp", "adopted");
  double total = 0;
  for (const FileInfo& f : t.context.Files()) total += static_cast<double>(f.size) / 1024;

  CFileDownloadWinThreadPool pool;
  pool.SetMaxThreadCount();
  pool.SetMaxTryCount();
  pool.SetContext(&t.context);
  ASSERT_TRUE(pool.Run());
  EXPECT_TRUE(pool.AllFilesDownloaded());
  EXPECT_TRUE(ReadFile(t.target / "dropped.pak") == dropped);
  EXPECT_EQ(GetRanges(t.server, "/files/dropped.pak").size(), 2u);
  EXPECT_NEAR(DownloadContextProbe::CompletedKB(t.context), total, 1e-6);
}

class OneWorkerPool : public CFileDownloadWinThreadPool {
 public:
  OneWorkerPool() { m_maxThreadCount = 1; }
};

// A file that used up its attempts waits behind every file that was waiting
// before it, rather than holding the worker with more failures.
TEST(FileRequeue, ARequeuedFileGoesBehindEveryWaitingFile) {
  RunFixture t;
  PrepareListedRun(t, {{"first.bin", "1", ""}, {"b.bin", "b", ""}, {"c.bin", "c", ""}, {"d.bin", "d", ""}});
  // Each attempt at a small file asks twice (directly, then routed), and a
  // worker makes three.
  t.server.SetFault("/files/first.bin", Fault::WithStatus(503).Times(6));
  OneWorkerPool pool;
  pool.SetMaxTryCount();
  pool.SetContext(&t.context);
  ASSERT_TRUE(pool.Run());
  EXPECT_TRUE(pool.AllFilesDownloaded());
  std::vector<std::string> order;
  for (const auto& r : t.server.Requests())
    if (r.method == "GET" && (order.empty() || order.back() != r.path)) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/files/first.bin", "/files/b.bin", "/files/c.bin", "/files/d.bin",
                                             "/files/first.bin"}));
  EXPECT_EQ(ReadFile(t.target / "first.bin"), "1");
}

TEST(FilePool, RunWithoutAContextFails) {
  CFileDownloadWinThreadPool pool;
  EXPECT_FALSE(pool.Run());
  EXPECT_TRUE(pool.AllFilesDownloaded());
}

}  // namespace
}  // namespace VodoZorezire

namespace VodoZorezire {
namespace {

std::string Sha256Text(const std::string& bytes) {
  platform::Sha256 sha256;
  sha256.Update(bytes.data(), bytes.size());
  return Sha256Hex(sha256.Final());
}

std::string EntryXml(size_t id, const std::string& name, const std::string& contents, const std::string& md5,
                     const std::string& sha256) {
  return "<File id=\"" + std::to_string(id) + "\" name=\"" + name + "\" size=\"" + std::to_string(contents.size()) +
         "\" md5=\"" + md5 + "\" sha256=\"" + sha256 + "\"/>\n";
}

// A list that gives a file's SHA-256 has it checked against that alone: an
// MD5 that matches does not save bytes whose SHA-256 does not, on the wire
// and on disk.
TEST(Sha256Listing, TheListedSha256DecidesOverTheMd5) {
  const std::string bytes = RandomBytes(70000, 21);
  const std::string other = RandomBytes(70000, 22);
  const std::string large = RandomBytes((16u << 20) + 3, 23);  // hashed on a thread of its own
  std::string lower = Sha256Text(bytes);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  const std::string md5 = testing_support::Md5Hex(bytes);
  const struct {
    const char* name;
    std::string served;
    std::string md5;
    std::string sha256;
    std::string partial;  // a complete partial file left by an earlier run
    bool kept;
  } cases[] = {
      {"right MD5, wrong SHA-256", bytes, md5, Sha256Text(other), "", false},
      {"wrong MD5, right SHA-256", bytes, std::string(32, 'A'), Sha256Text(bytes), "", true},
      {"lower-case SHA-256", bytes, md5, lower, "", true},
      {"not a digest", bytes, md5, "xyz", "", false},
      {"empty file", "", std::string(32, '0'), Sha256Text(""), "", true},
      {"large file", large, std::string(32, 'A'), Sha256Text(large), "", true},
      {"a partial file with the listed MD5 but not the SHA-256", bytes, testing_support::Md5Hex(other),
       Sha256Text(bytes), other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture t;
    platform::CreateDirectoryOne(t.serverRoot / "files");
    WriteFile(t.serverRoot / "files/f.bin", c.served);
    t.PublishList("<Root><Exist>\n" + EntryXml(0, "f.bin", c.served, c.md5, c.sha256) + "</Exist></Root>\n");
    if (!c.partial.empty()) WriteFile(t.target / "f.bin.tmp", c.partial);
    ASSERT_EQ(t.RunToEnd(), 1);
    EXPECT_EQ(t.context.State(), c.kept ? DOWNLOAD_STATE_SUCCEEDED : DOWNLOAD_STATE_FAILED) << t.log;
    if (c.kept) {
      EXPECT_EQ(ReadFile(t.target / "f.bin"), c.served);
    } else {
      EXPECT_FALSE(platform::PathExists(t.target / "f.bin"));
      EXPECT_NE(t.log.find("arrived with a wrong SHA-256"), std::string::npos) << t.log;
    }
  }
}

}  // namespace
}  // namespace VodoZorezire
