/*
 * Tests the per-run download log on a temporary folder. It covers opening a run's own file under
 * Logs with its two header lines, the time and level prefix on each entry, and pruning of earlier
 * runs' files. It also covers silence while the log is closed or switched off, whole entries under
 * concurrent writers, and copying standard output into a capture file under patch/log while the
 * log is open. Each test reads the files back as text and matches lines by regular expression.
 */
#include "support/download_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/directories.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;

// Drops a carriage return left at a line's end. A text ending in a newline yields no empty last
// line, because getline stops there.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(DownloadLog, OpensPerRunFilesWithTheirHeaderAndPrefixedEntries) {
  TempDir dir;
  const std::string dl = dir / "DL";
  OpenLog(dl, "2016_03_07_09_05_02");
  ASSERT_TRUE(IsLogOpen());
  EXPECT_EQ(CurrentLogPath(), dl + "/Logs/dl_2016_03_07_09_05_02.log");
  WriteLog(LogLevel::Error, "DOWNLOAD FAILED::Failed to download seed file!\n");
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::%s\n", 3, "x");
  CloseLog();
  CloseLog();  // a second close does nothing
  EXPECT_FALSE(IsLogOpen());

  const auto lines = Lines(ReadText(dl + "/Logs/dl_2016_03_07_09_05_02.log"));
  // The two header lines that OpenLog writes, then the two entries.
  ASSERT_EQ(lines.size(), 4u);
  // The prefix is a dot-separated, two-digit time and the level in brackets. The group captures
  // the message without its newline.
  const std::regex info(R"(^\d\d\.\d\d\.\d\d:\[Info\](.*)$)");
  const std::regex error(R"(^\d\d\.\d\d\.\d\d:\[Error\](.*)$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, info));
  EXPECT_EQ(m[1], "Download Log Start ...");
  ASSERT_TRUE(std::regex_match(lines[1], m, info));
  EXPECT_EQ(m[1], "VodoZorezireer Version: 1.0.0");
  ASSERT_TRUE(std::regex_match(lines[2], m, error));
  EXPECT_EQ(m[1], "DOWNLOAD FAILED::Failed to download seed file!");
  ASSERT_TRUE(std::regex_match(lines[3], m, info));
  EXPECT_EQ(m[1], "DOWNLOAD THREAD 3::x");

  // The next run, started at another second, gets a file of its own.
  OpenLog(dl, "2016_03_07_09_06_00");
  CloseLog();
  const auto second = Lines(ReadText(dl + "/Logs/dl_2016_03_07_09_06_00.log"));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_NE(second[0].find("Download Log Start ..."), std::string::npos);
  // The second run leaves the first run's file untouched.
  EXPECT_EQ(Lines(ReadText(dl + "/Logs/dl_2016_03_07_09_05_02.log")).size(), 4u);
}

// Earlier runs' logs, newest first, of the given sizes in MiB (sparse where
// the file system allows), named by their start stamps.
std::vector<std::string> WriteEarlierLogs(const std::string& logs, const std::vector<int>& mebibytes) {
  std::vector<std::string> names;
  for (size_t i = 0; i < mebibytes.size(); ++i) {
    char name[64];
    // Day numbers count down from 28, so index 0 is dl_2020_01_28_12_00_00.log, the newest, and
    // index 1 is the 27th.
    std::snprintf(name, sizeof name, "dl_2020_01_%.2d_12_00_00.log", static_cast<int>(28 - i));
    testing_support::WriteFile(logs + "/" + name, "x");
    std::filesystem::resize_file(logs + "/" + name, static_cast<uintmax_t>(mebibytes[i]) << 20);
    names.push_back(name);
  }
  return names;
}

TEST(DownloadLog, ARunKeepsTheLastRunsLogsWithinTheCapAndDeletesTheRest) {
  // The cases show the pruning rules. At most four earlier runs stay. The newest stays whatever
  // its size. The first log that would push the running total over the cap goes, along with every
  // older one; for example, 40 then 30 keeps only the 40.
  const struct {
    const char* what;
    std::vector<int> mebibytes;  // the earlier logs, newest first
    size_t kept;                 // how many of them stay
  } cases[] = {
      {"small logs: four earlier runs stay", {0, 1, 0, 2, 1, 0, 3, 1}, 4},
      {"fewer than the count", {1, 1}, 2},
      {"the cap reached by the third", {30, 30, 30, 1}, 2},
      {"a previous log over the cap alone stays", {70, 1, 1}, 1},
      {"an older small log goes once a newer one went", {40, 30, 1, 1}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string logs = dir / "DL/Logs";
    std::filesystem::create_directories(logs);
    const std::vector<std::string> earlier = WriteEarlierLogs(logs, c.mebibytes);
    testing_support::WriteFile(logs + "/notes.txt", "not a log");
    testing_support::WriteFile(logs + "/dl_2021_06_01_08_00_00.log", "this run, started twice in a second\n");
    OpenLog(dir / "DL", "2021_06_01_08_00_00");
    WriteLog(LogLevel::Info, "again\n");
    CloseLog();
    for (size_t i = 0; i < earlier.size(); ++i)
      EXPECT_EQ(platform::PathExists(logs + "/" + earlier[i]), i < c.kept) << earlier[i];
    EXPECT_TRUE(platform::PathExists(logs + "/notes.txt"));
    const std::string current = ReadText(logs + "/dl_2021_06_01_08_00_00.log");
    EXPECT_EQ(current.rfind("this run, started twice in a second\n", 0), 0u) << current;
    EXPECT_NE(current.find("again\n"), std::string::npos) << current;
  }
}

TEST(DownloadLog, WritesNothingAnywhereWhileClosedOrSwitchedOff) {
  TempDir dir;
  testing::internal::CaptureStdout();
  WriteLog(LogLevel::Info, "closed\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // While switched off, OpenLog opens nothing and makes no file. The switch is turned back on at
  // once so that later tests log again.
  SetLoggingEnabled(false);
  OpenLog(dir / "DL", "2016_01_01_00_00_00");
  EXPECT_FALSE(IsLogOpen());
  WriteLog(LogLevel::Info, "off\n");
  SetLoggingEnabled(true);
  EXPECT_FALSE(platform::PathExists(dir / "DL/Logs/dl_2016_01_01_00_00_00.log"));

  // The console copy is the bare message.
  OpenLog(dir / "DL", "2016_01_01_00_00_01");
  testing::internal::CaptureStdout();
  WriteLog(LogLevel::Info, "copy %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "copy 1\n");
  CloseLog();
}

TEST(DownloadLog, ConcurrentWritersNeverSplitAnEntry) {
  TempDir dir;
  // Keeps the 2400 entries off standard output. The copy is switched back on after closing.
  SetLogConsoleCopy(false);
  OpenLog(dir.path(), "2016_01_01_00_00_02");
  constexpr int kThreads = 8, kEntries = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      // Odd entries are errors and even ones are info, so both prefixes interleave. Each body is
      // 100 copies of the thread's letter, 'a' to 'h'.
      for (int i = 0; i < kEntries; ++i)
        WriteLog(i % 2 ? LogLevel::Error : LogLevel::Info, "DOWNLOAD THREAD %d::entry %d %s\n", t, i,
                 std::string(100, static_cast<char>('a' + t)).c_str());
    });
  for (auto& w : writers) w.join();
  CloseLog();
  SetLogConsoleCopy(true);

  const auto lines = Lines(ReadText(dir / "Logs/dl_2016_01_01_00_00_02.log"));
  // Two header lines plus 8 × 300 entries. A merged or torn entry changes the count.
  ASSERT_EQ(lines.size(), 2u + kThreads * kEntries);
  // The back-reference \3{99} needs the captured letter 99 more times, so a line mixing two
  // writers' text fails.
  const std::regex entry(R"(^\d\d\.\d\d\.\d\d:\[(Info|Error)\]DOWNLOAD THREAD (\d)::entry \d+ ([a-h])\3{99}$)");
  for (size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, entry)) << lines[i];
    // The letter must belong to the thread number on the same line.
    EXPECT_EQ(m[3].str()[0], 'a' + std::stoi(m[2]));
  }
}

TEST(DownloadLog, CapturesStandardOutputStreamWhileOpen) {
  TempDir dir;
  const std::string cwd = platform::CurrentDirectory();
  // The capture goes to patch/log under the current directory, so the test moves into its folder
  // and restores the old directory after closing.
  ASSERT_TRUE(platform::SetCurrentDirectoryTo(dir.path()));
  ASSERT_TRUE(platform::CreateDirectoryOne("patch"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "patch/log"));

  std::streambuf* original = std::cout.rdbuf();
  OpenLog(dir / "DL", "2016_01_01_00_00_03");
  std::cout << "report line" << std::endl;
  CloseLog();
  // Closing puts standard output's original buffer back.
  EXPECT_EQ(std::cout.rdbuf(), original);
  ASSERT_TRUE(platform::SetCurrentDirectoryTo(cwd));

  // One capture file, named after the moment the log was opened.
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "patch/log"))
    found.push_back(entry.path().filename().string());
  ASSERT_EQ(found.size(), 1u);
  // Fixed text, then the open time as year-month-day and hour.minute.second in parentheses.
  EXPECT_TRUE(
      std::regex_match(found[0], std::regex(R"(patcher\.qmx1\.pack\.\.\d{4}-\d\d-\d\d\(\d\d\.\d\d\.\d\d\)\.log)")))
      << found[0];
  const std::string captured = ReadText(dir / ("patch/log/" + found[0]));
  EXPECT_NE(captured.find("report line"), std::string::npos);
}

}  // namespace
}  // namespace VodoZorezire
