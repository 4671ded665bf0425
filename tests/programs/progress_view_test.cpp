// tarvo-get's progress line: how a name too long for the terminal is cut.
#include "progress_view.h"

#include <gtest/gtest.h>

#include "support/messages.h"

namespace {

using tarvo_get::DisplayWidth;
using tarvo_get::FitMiddle;

// The folder and the file's own name stay readable; the middle gives way,
// at a separator where there is one, and never past the width (wide
// characters count two columns).
TEST(ProgressViewNames, ShortenedInTheMiddleToTheWidth) {
  const struct {
    const char* name;
    int columns;
    const char* expected;
  } cases[] = {
      {"maps/world.pak", 20, "maps/world.pak"},
      {"maps/region/north/world.pak", 20, "maps/…/world.pak"},
      {"maps/region/north/world.pak", 27, "maps/region/north/world.pak"},
      {"maps/region/north/world.pak", 26, "maps/region/…/world.pak"},
      {"a-very-long-file-name-without-folders.pak", 16, "a-v…-folders.pak"},
      {"data/an-extremely-long-file-name-of-the-game.pak", 24, "data/…me-of-the-game.pak"},
      {"资源/界面/按钮/大图标.png", 17, "资源/…/大图标.png"},
      {"资源/界面/按钮/大图标.png", 16, "资源…/大图标.png"},
      {"maps/world.pak", 1, "…"},
      {"maps/world.pak", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.columns));
    const std::string fitted = FitMiddle(c.name, c.columns);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_LE(DisplayWidth(fitted), c.columns);
  }
}

// Sizes and speeds in units that scale, three figures, as the progress
// line and the summaries show them.
TEST(ProgressViewFigures, SizesAndSpeedsScaleTheirUnits) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.00 KB"},
               {300000, "293 KB"},
               {3 * 1048576, "3.00 MB"},
               {52428800, "50.0 MB"},
               {1610612736, "1.50 GB"}};
  for (const auto& c : cases) EXPECT_EQ(tarvo_get::FormatBytes(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(tarvo_get::FormatSpeed(1258291), "1.20 MB/s");
  EXPECT_EQ(tarvo_get::FormatSpeed(-1), "0 B/s");
  EXPECT_EQ(tarvo_get::FormatDuration(-1), "--:--");
  EXPECT_EQ(tarvo_get::FormatDuration(3723), "1:02:03");
}

TEST(ProgressViewFigures, FindingReasonsInChinese) {
  VodoZorezire::SetLanguage(VodoZorezire::Language::Chinese);
  EXPECT_EQ(tarvo_get::FindingReason("item pk/一.txt missing"), "条目 pk/一.txt 缺失");
  EXPECT_EQ(tarvo_get::FindingReason("item a damaged"), "条目 a 损坏");
  EXPECT_EQ(tarvo_get::FindingReason("content differs"), "内容不符");
  EXPECT_EQ(tarvo_get::FindingReason("something new"), "something new");
  VodoZorezire::SetLanguage(VodoZorezire::Language::English);
  EXPECT_EQ(tarvo_get::FindingReason("item a damaged"), "item a damaged");
}

}  // namespace

namespace {

// A run that waits for its network prints a line as the wait begins and one
// each time it tries the server again, nothing in between.
TEST(ProgressViewNetworkWait, ALineEachTimeTheRunTriesAgain) {
  const struct {
    VodoZorezire::Language language;
    const char* expected;
  } cases[] = {
      {VodoZorezire::Language::Chinese,
       "网络连接已断开，正在等待重新连接…（已等待 0:00）\n"
       "网络连接已断开，正在等待重新连接…（已等待 0:02）  正在第 1 次尝试重新连接\n"
       "网络连接已断开，正在等待重新连接…（已等待 0:06）  正在第 2 次尝试重新连接\n"},
      {VodoZorezire::Language::English,
       "The network connection was lost; waiting to reconnect... (waited 0:00)\n"
       "The network connection was lost; waiting to reconnect... (waited 0:02)  trying to reconnect, attempt 1\n"
       "The network connection was lost; waiting to reconnect... (waited 0:06)  trying to reconnect, attempt 2\n"},
  };
  for (const auto& c : cases) {
    VodoZorezire::SetLanguage(c.language);
    tarvo_get::ProgressView view(tarvo_get::ProgressView::Mode::Plain, 80, 1000);
    VodoZorezire::DownloadProgress p;
    p.state = VodoZorezire::DOWNLOAD_STATE_WAITING_FOR_NETWORK;
    testing::internal::CaptureStdout();
    const uint32_t retries[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 2}};
    uint64_t now = 0;
    for (const auto& r : retries) {
      p.networkWaitSeconds = r[0];
      p.networkRetries = r[1];
      view.Update(p, now += 1000);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
  }
  VodoZorezire::SetLanguage(VodoZorezire::Language::English);
}

}  // namespace
