#include "updater/updater_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VodoZorezire {
namespace {

TEST(UpdaterProgressLine, ASnapshotCrossesTheChannelWhole) {
  DownloadProgress sent;
  sent.state = DOWNLOAD_STATE_DOWNLOADING;
  sent.currentIndex = 12;
  sent.fileCount = 340;
  sent.doneBytes = 5000000000ull;  // beyond 32 bits
  sent.totalBytes = 37580963840ull;
  sent.bytesPerSecond = 2078720.4;
  sent.secondsLeft = 15673.6;
  sent.currentName = "地图/北方 大陆/world.pak";
  const std::string line = FormatUpdaterProgressLine(sent);
  EXPECT_EQ(line, "progress 7 12 340 5000000000 37580963840 2078720 15674 地图/北方 大陆/world.pak\n");
  DownloadProgress got;
  ASSERT_TRUE(ParseUpdaterProgressLine(line.substr(0, line.size() - 1), got));
  EXPECT_EQ(got.state, sent.state);
  EXPECT_EQ(got.currentIndex, 12u);
  EXPECT_EQ(got.fileCount, 340u);
  EXPECT_EQ(got.doneBytes, sent.doneBytes);
  EXPECT_EQ(got.totalBytes, sent.totalBytes);
  EXPECT_EQ(got.bytesPerSecond, 2078720);
  EXPECT_EQ(got.secondsLeft, 15674);
  EXPECT_FLOAT_EQ(got.progress, 5000000000.0f / 37580963840.0f);
  EXPECT_EQ(got.currentName, sent.currentName);

  sent.secondsLeft = -1;      // unknown stays unknown
  sent.currentName = "a\nb";  // a name never ends the line early
  std::string second = FormatUpdaterProgressLine(sent);
  EXPECT_EQ(second.find('\n'), second.size() - 1);
  second.pop_back();
  ASSERT_TRUE(ParseUpdaterProgressLine(second + "\r", got));
  EXPECT_LT(got.secondsLeft, 0);
  EXPECT_EQ(got.currentName, "a b");
}

// Whatever else comes over the channel is passed over, and leaves the
// snapshot as it was.
TEST(UpdaterProgressLine, OtherLinesAreNotProgress) {
  const std::vector<std::string> lines = {
      "",
      "quit",
      "progress",
      "progress 7 1 2 3 4 5",                 // too few numbers
      "progress 7 1 2 3 4 5 -1",              // no name field
      "progress x 1 2 3 4 5 -1 name",         // not a number
      "progress 99 1 2 3 4 5 -1 name",        // no such state
      "progress 7 -1 2 3 4 5 -1 name",        // negative count
      "progress 7 1 2 3 4 5 1e3 name",        // not decimal
      "Progress 7 1 2 3 4 5 -1 name",         // another word
      "progress 7 1 99999999999 3 4 5 -1 n",  // beyond 32 bits
  };
  for (const std::string& line : lines) {
    DownloadProgress got;
    got.currentName = "kept";
    EXPECT_FALSE(ParseUpdaterProgressLine(line, got)) << line;
    EXPECT_EQ(got.currentName, "kept") << line;
  }
  DownloadProgress got;
  EXPECT_TRUE(ParseUpdaterProgressLine("progress 2 0 0 0 0 0 -1 ", got));  // no file yet
  EXPECT_EQ(got.currentName, "");
}

}  // namespace
}  // namespace VodoZorezire
