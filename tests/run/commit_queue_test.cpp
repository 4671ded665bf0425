// The commit queue: handed-over partial files reach their names and their
// marks only together, and one that cannot take its name is reported, left
// as a partial file and not marked.
#include "run/commit_queue.h"

#include <gtest/gtest.h>

#include "run/download_context.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A partial file written and left open, as a finished transfer hands it over.
platform::File OpenPartial(const std::string& path, const std::string& bytes) {
  platform::File file;
  EXPECT_TRUE(file.Open(path, platform::File::WriteTruncate));
  EXPECT_TRUE(file.Write(bytes.data(), bytes.size()));
  return file;
}

TEST(CommitQueue, MovesAndMarksEachFileAndReportsOneThatCannotTakeItsName) {
  TempDir dir;
  CDownloadStateFile record;
  record.SetPath(dir / "download.ini");
  WriteFile(dir / "blocker", "a file where a folder is needed");
  WriteFile(dir / "old.bin", "replaced");
  WriteFile(dir / "locked.bin", "replaced though read-only");
  ASSERT_TRUE(platform::SetReadOnly(dir / "locked.bin", true));
  const struct {
    std::string name;
    std::string bytes;
    bool placed;
  } cases[] = {
      {"a.bin", "first", true},                  // a new file
      {"old.bin", "second", true},               // over an older file
      {"locked.bin", "third", true},             // over an older file marked read-only
      {"empty.bin", "", true},                   // an empty file
      {"blocker/c.bin", "never placed", false},  // its folder is a file
  };
  {
    CCommitQueue queue(&record);
    for (const auto& c : cases) {
      const std::string target = dir / c.name;
      const std::string partial = c.placed ? target + ".tmp" : dir / "c.bin.tmp";
      queue.Add(OpenPartial(partial, c.bytes), partial, target, c.name);
    }
    queue.Drain();
    EXPECT_EQ(queue.TakeFailed(), std::vector<std::string>{"blocker/c.bin"});
    EXPECT_TRUE(queue.TakeFailed().empty());
  }
  const std::string marks = ReadFile(dir / "download.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record.IsFileDone(c.name), c.placed);
    EXPECT_EQ(marks.find(c.name + "=1") != std::string::npos, c.placed);
    if (c.placed) {
      EXPECT_EQ(ReadFile(dir / c.name), c.bytes);
      EXPECT_FALSE(platform::PathExists(dir / c.name + ".tmp"));
    }
  }
  EXPECT_EQ(ReadFile(dir / "c.bin.tmp"), "never placed");  // kept for the next run's check
}

// Files added after a drain are committed by the next one, and the queue's
// end commits what is still waiting.
TEST(CommitQueue, LaterFilesAreCommittedByTheNextDrainOrTheQueuesEnd) {
  TempDir dir;
  {
    CCommitQueue queue(nullptr);
    queue.Drain();  // nothing waiting: returns at once
    queue.Add(OpenPartial(dir / "one.tmp", "1"), dir / "one.tmp", dir / "one", "one");
    queue.Drain();
    EXPECT_EQ(ReadFile(dir / "one"), "1");
    queue.Add(OpenPartial(dir / "two.tmp", "2"), dir / "two.tmp", dir / "two", "two");
  }
  EXPECT_EQ(ReadFile(dir / "two"), "2");
  EXPECT_FALSE(platform::PathExists(dir / "download.ini"));
}

// What takes the final name is the file that was checked and handed over,
// not whatever stands at its partial path when the batch is committed.
TEST(CommitQueue, APartialFileReplacedAfterItsCheckNeverTakesTheName) {
  TempDir dir;
  CDownloadStateFile record;
  record.SetPath(dir / "download.ini");
  const std::string partial = dir / "f.bin.tmp";
  platform::File checked = OpenPartial(partial, "checked");
  // Another process puts its own partial file at that path (Windows refuses
  // it while the checked file is open).
  WriteFile(dir / "other", "unchecked");
  const bool swapped = platform::MoveReplace(dir / "other", partial, true);
  CCommitQueue queue(&record);
  queue.Add(std::move(checked), partial, dir / "f.bin", "f.bin");
  queue.Drain();
  if (swapped) {
    EXPECT_EQ(queue.TakeFailed(), std::vector<std::string>{"f.bin"});
    EXPECT_FALSE(platform::PathExists(dir / "f.bin"));
    EXPECT_FALSE(record.IsFileDone("f.bin"));
  } else {
    EXPECT_EQ(ReadFile(dir / "f.bin"), "checked");
    EXPECT_TRUE(record.IsFileDone("f.bin"));
  }
}

}  // namespace
}  // namespace VodoZorezire
