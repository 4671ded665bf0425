/*
 * Checks CPackageExtractor, which finds archives whose names match the package pattern in one
 * folder, extracts them one per step into that same folder, deletes each that came out whole and
 * keeps damaged ones for a later run. RunToEnd drives ExtractNextPackage with WaitForExtraction
 * between calls and records the name and progress reported at each Started step. Outcomes gives a
 * per-package record to inspect afterwards. For log checks a log is opened in a work folder with
 * the console copy off, then read from its file after CloseLog.
 */
#include "install/package_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install/zip_fixtures.h"
#include "platform/clock.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "support/download_log.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace VodoZorezire {
namespace {

using install_testing::Fixture;
using install_testing::RandomBytes;
using install_testing::SameBytes;
using install_testing::Text;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The package name and the progress value the extractor reported when it started that package.
struct Started {
  std::string name;
  int progress;
};

// Drives the extractor the way the main dialog's timer does, without the
// second between calls.
ExtractStep RunToEnd(CPackageExtractor& extractor, std::vector<Started>* started) {
  // The call cap turns a step sequence that never ends into a test failure rather than a hang;
  // Busy is then returned as neither end state.
  for (int calls = 0; calls < 100000; ++calls) {
    ExtractStep step = extractor.ExtractNextPackage();
    if (step == ExtractStep::Finished || step == ExtractStep::Failed) return step;
    if (step == ExtractStep::Started) started->push_back({extractor.CurrentPackage(), extractor.Progress()});
    // Gives the running extraction time before the next step is asked for.
    extractor.WaitForExtraction(10);
  }
  ADD_FAILURE() << "the extraction never ended";
  return ExtractStep::Busy;
}

// The listing's own order filtered to package names, to compare against the order the extractor
// takes; it is not sorted by number.
std::vector<std::string> PackagesInListingOrder(const std::string& dir) {
  std::vector<std::string> names;
  platform::ListDirectory(dir, &names);
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !IsPackageArchiveName(n); }),
              names.end());
  return names;
}

TEST(PackageExtraction, PackageArchiveNames) {
  struct Case {
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"qzrt-package-1.zip", true},   {"qzrt-package-10.zip", true},  {"qzrt-package-007.zip", true},
      {"qzrt-package-1xzip", true},  // the "." matches any character
      {"qzrt-package-.zip", false},   {"QZRT-package-1.zip", false},  {"qzrt-package-1.zip.bak", false},
      {"xqzrt-package-1.zip", false}, {"qzrt-package-1a.zip", false}, {"qzrt-package-1.ZIP", false},
  };
  TempDir dir;
  uint32_t expected = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(IsPackageArchiveName(c.name), c.matches) << c.name;
    WriteFile(dir / c.name, "x");
    expected += c.matches;
  }
  // Only bare names count, and folders are listed like files.
  EXPECT_FALSE(IsPackageArchiveName("dir/qzrt-package-1.zip"));
  // A folder with a package name is counted too, hence expected + 1; a missing folder counts 0.
  platform::CreateDirectoryOne(dir / "qzrt-package-99.zip");
  EXPECT_EQ(CountPackages(dir.path()), expected + 1);
  EXPECT_EQ(CountPackages(dir / "missing"), 0u);
}

// "other.zip" does not match the pattern, so the first step finishes with no packages and the file
// is left alone.
TEST(PackageExtraction, NothingToExtractFinishesAtOnce) {
  TempDir dir;
  WriteFile(dir / "other.zip", ReadFile(Fixture("package-c.zip")));
  CPackageExtractor extractor(dir.path());
  EXPECT_EQ(extractor.ExtractNextPackage(), ExtractStep::Finished);
  EXPECT_EQ(extractor.PackageCount(), 0u);
  EXPECT_TRUE(platform::PathExists(dir / "other.zip"));
}

TEST(PackageExtraction, UnpacksEachArchiveInListingOrderAndDeletesIt) {
  TempDir dir;
  WriteFile(dir / "qzrt-package-1.zip", ReadFile(Fixture("package-a.zip")));
  WriteFile(dir / "qzrt-package-2.zip", ReadFile(Fixture("package-b.zip")));
  WriteFile(dir / "qzrt-package-10.zip", ReadFile(Fixture("package-c.zip")));
  WriteFile(dir / "qzrt-package-3.zip.bak", ReadFile(Fixture("package-c.zip")));
  const std::vector<std::string> order = PackagesInListingOrder(dir.path());

  CPackageExtractor extractor(dir.path());
  std::vector<Started> started;
  EXPECT_EQ(RunToEnd(extractor, &started), ExtractStep::Finished);
  ASSERT_EQ(started.size(), 3u);
  // Progress counts the package being started: 10000 × 1/3, 2/3 and 3/3, truncated to 3333, 6666
  // and 10000.
  const int progress[] = {3333, 6666, 10000};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(started[i].name, order[i]);
    EXPECT_EQ(started[i].progress, progress[i]);
  }
  // Once finished, further steps keep reporting Finished.
  EXPECT_EQ(extractor.ExtractNextPackage(), ExtractStep::Finished);

  std::vector<PackageOutcome> outcomes = extractor.Outcomes();
  ASSERT_EQ(outcomes.size(), 3u);
  for (const PackageOutcome& o : outcomes) {
    EXPECT_TRUE(o.Succeeded()) << o.name;
    EXPECT_TRUE(o.deleted) << o.name;
    EXPECT_FALSE(platform::PathExists(dir / o.name)) << o.name;
  }
  // A name that does not match, such as the ".bak" copy, is neither extracted nor deleted.
  EXPECT_TRUE(platform::PathExists(dir / "qzrt-package-3.zip.bak"));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "game/bin/engine.dll"), RandomBytes(3000, 20)));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "game/data/maps.txt"), Text(4000, 21)));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "game/data/sounds.bin"), RandomBytes(2500, 22)));
  EXPECT_TRUE(SameBytes(ReadFile(dir / "readme.txt"), Text(600, 23)));
}

TEST(PackageExtraction, DamagedArchivesAreKeptReportedAndRetriedByTheNextRun) {
  TempDir dir;
  const std::string download = dir / "download";
  platform::CreateDirectoryOne(download);
  WriteFile(download + "/qzrt-package-1.zip", ReadFile(Fixture("package-a.zip")));
  WriteFile(download + "/qzrt-package-2.zip", ReadFile(Fixture("corrupt-stored.zip")));
  WriteFile(download + "/qzrt-package-3.zip", RandomBytes(5000, 40));

  SetLogConsoleCopy(false);
  OpenLog(dir / "work", "test");
  CPackageExtractor extractor(download);
  std::vector<Started> started;
  // All three packages are started, but one failure makes the run end as Failed, and later steps
  // repeat Failed.
  EXPECT_EQ(RunToEnd(extractor, &started), ExtractStep::Failed);
  EXPECT_EQ(started.size(), 3u);
  EXPECT_EQ(extractor.ExtractNextPackage(), ExtractStep::Failed);  // not tried again in this run
  const std::string logPath = CurrentLogPath();
  CloseLog();
  SetLogConsoleCopy(true);

  std::vector<PackageOutcome> outcomes = extractor.Outcomes();
  ASSERT_EQ(outcomes.size(), 3u);
  // Sorted by name so that each outcome can be checked by index.
  std::sort(outcomes.begin(), outcomes.end(),
            [](const PackageOutcome& a, const PackageOutcome& b) { return a.name < b.name; });
  EXPECT_TRUE(outcomes[0].Succeeded());
  EXPECT_TRUE(outcomes[0].deleted);

  const PackageOutcome& damaged = outcomes[1];
  EXPECT_EQ(damaged.name, "qzrt-package-2.zip");
  EXPECT_FALSE(damaged.Succeeded());
  EXPECT_TRUE(damaged.opened);
  // Of the archive's two items one failed its CRC check; it is named in the outcome and the
  // archive is kept, while the good item is still written.
  EXPECT_EQ(damaged.itemCount, 2);
  EXPECT_EQ(damaged.failedItems, 1);
  EXPECT_EQ(damaged.result, ZipResult::CrcMismatch);
  EXPECT_EQ(damaged.failedItem, "flipped.bin");
  EXPECT_FALSE(damaged.deleted);
  EXPECT_TRUE(platform::PathExists(download + "/qzrt-package-2.zip"));
  EXPECT_TRUE(SameBytes(ReadFile(download + "/good.txt"), Text(100, 8)));  // its other item still made it

  const PackageOutcome& unreadable = outcomes[2];
  EXPECT_EQ(unreadable.name, "qzrt-package-3.zip");
  // Random bytes cannot be opened as an archive at all: nothing is opened and the file stays.
  EXPECT_FALSE(unreadable.opened);
  EXPECT_EQ(unreadable.result, ZipResult::CannotOpen);
  EXPECT_TRUE(platform::PathExists(download + "/qzrt-package-3.zip"));

  const std::string log = ReadFile(logPath);
  EXPECT_NE(log.find(":[Error]EXTRACT PACKAGE::Package qzrt-package-2.zip: item 0 (flipped.bin) failed"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(":[Error]EXTRACT PACKAGE::Cannot open package qzrt-package-3.zip"), std::string::npos) << log;

  // Good copies in their place: the next run finishes the job.
  WriteFile(download + "/qzrt-package-2.zip", ReadFile(Fixture("package-b.zip")));
  WriteFile(download + "/qzrt-package-3.zip", ReadFile(Fixture("package-c.zip")));
  // A new extractor on the same folder counts 2 packages, since the first was deleted by the
  // earlier run.
  CPackageExtractor retry(download);
  started.clear();
  EXPECT_EQ(RunToEnd(retry, &started), ExtractStep::Finished);
  EXPECT_EQ(retry.PackageCount(), 2u);
  EXPECT_EQ(PackagesInListingOrder(download), std::vector<std::string>{});
  EXPECT_TRUE(SameBytes(ReadFile(download + "/readme.txt"), Text(600, 23)));
}

#ifndef _WIN32
// Links planted in the game folder: one where an item's file goes is replaced
// by the file, one standing for a folder on an item's way refuses the item;
// nothing outside the folder is written either way.
TEST(PackageExtraction, NothingIsWrittenThroughALink) {
  TempDir dir, outside;
  const std::string download = dir / "download";
  platform::CreateDirectoryOne(download);
  WriteFile(download + "/qzrt-package-1.zip", ReadFile(Fixture("package-a.zip")));
  WriteFile(download + "/qzrt-package-3.zip", ReadFile(Fixture("package-c.zip")));
  WriteFile(outside / "engine.dll", "the player's own file");
  platform::CreateDirectoryOne(outside / "data");
  std::filesystem::create_directories(download + "/game/bin");
  // A link to an existing file, a link to a folder on an item's path and, below, a dangling link
  // all sit where items will be written.
  std::filesystem::create_symlink(outside / "engine.dll", download + "/game/bin/engine.dll");
  std::filesystem::create_symlink(outside / "data", download + "/game/data");
  std::filesystem::create_symlink(outside / "absent.txt", download + "/readme.txt");  // dangling

  SetLogConsoleCopy(false);
  OpenLog(dir / "work", "test");
  CPackageExtractor extractor(download);
  std::vector<Started> started;
  // The item under the linked folder is refused, so the run fails even though the other items are
  // written.
  EXPECT_EQ(RunToEnd(extractor, &started), ExtractStep::Failed);
  const std::string logPath = CurrentLogPath();
  CloseLog();
  SetLogConsoleCopy(true);

  EXPECT_TRUE(SameBytes(ReadFile(outside / "engine.dll"), "the player's own file"));
  EXPECT_FALSE(platform::PathExists(outside / "absent.txt"));
  EXPECT_FALSE(platform::PathExists(outside / "data/maps.txt"));
  // Each file link, dangling or not, has been replaced by a real file holding the item's bytes,
  // while the file outside is unchanged.
  for (const char* name : {"/game/bin/engine.dll", "/readme.txt"})
    EXPECT_FALSE(std::filesystem::is_symlink(download + name)) << name;
  EXPECT_TRUE(SameBytes(ReadFile(download + "/game/bin/engine.dll"), RandomBytes(3000, 20)));
  EXPECT_TRUE(SameBytes(ReadFile(download + "/readme.txt"), Text(600, 23)));

  std::vector<PackageOutcome> outcomes = extractor.Outcomes();
  ASSERT_EQ(outcomes.size(), 2u);
  std::sort(outcomes.begin(), outcomes.end(),
            [](const PackageOutcome& a, const PackageOutcome& b) { return a.name < b.name; });
  // The first package by name has one item refused for passing through a linked folder and is
  // kept; the other package succeeds.
  EXPECT_EQ(outcomes[0].failedItems, 1);
  EXPECT_EQ(outcomes[0].result, ZipResult::LinkedFolder);
  EXPECT_EQ(outcomes[0].failedItem, "game/data/maps.txt");
  EXPECT_FALSE(outcomes[0].deleted);
  EXPECT_TRUE(outcomes[1].Succeeded());
  const std::string log = ReadFile(logPath);
  EXPECT_NE(log.find(":[Error]EXTRACT PACKAGE::Package qzrt-package-1.zip: item game/data/maps.txt refused: folder " +
                     download + "/game/data is a link\n"),
            std::string::npos)
      << log;
}
#endif

TEST(PackageExtraction, LauncherMissingOrNotAProgram) {
  TempDir dir;
  CPackageExtractor extractor(dir.path());
  // With no Launcher.exe in the folder the launch fails; the message tells the player to start it
  // by hand.
  EXPECT_FALSE(extractor.LaunchInstaller());
  EXPECT_EQ(CPackageExtractor::LaunchFailureMessage(), "启动安装程序失败！请手动双击下载目录下的Launcher.exe进行安装!");
#ifndef _WIN32
  // Not executable: not started.
  WriteFile(dir / "Launcher.exe", "#!/bin/sh\necho started > launched.txt\n");
  // A script without the execute bit is not started.
  EXPECT_FALSE(extractor.LaunchInstaller());
  // Executable: started in the download folder.
  ::chmod((dir / "Launcher.exe").c_str(), 0755);
  EXPECT_TRUE(extractor.LaunchInstaller());
  // Polls for up to 500 × 10 ms for the started script to write its file in the download folder.
  for (int i = 0; i < 500 && ReadFile(dir / "launched.txt").empty(); ++i) platform::SleepMs(10);
  EXPECT_EQ(ReadFile(dir / "launched.txt"), "started\n");
#endif
}

}  // namespace
}  // namespace VodoZorezire
