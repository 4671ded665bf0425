#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ui/command_line.h"
#include "ui/hot_button_states.h"
#include "ui/skin_geometry.h"

namespace {

using ui::PixelSize;

TEST(ProgressFill, FollowsThePositionWithinTheFrame) {
  struct Case {
    int width, height, position, low, high;
    int fillWidth;
  };
  const Case cases[] = {
      {305, 27, 5000, 0, 10000, 149},  // x = 3 to 152
      {305, 27, 0, 0, 10000, 0},       {305, 27, 10000, 0, 10000, 299},
      {305, 27, 3333, 0, 10000, 99},    // 99.66 truncated
      {305, 27, 150, 100, 200, 149},    // a range that does not start at 0
      {305, 27, 20000, 0, 10000, 299},  // beyond the range: full, never past the frame
      {305, 27, 5, 10, 10, 0},          // empty range: no fill, no division by zero
  };
  for (const Case& c : cases) {
    const ui::PixelRect r = ui::ProgressFillRect(c.width, c.height, c.position, c.low, c.high);
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 4);
    EXPECT_EQ(r.height, 19) << c.position;
    EXPECT_EQ(r.width, c.fillWidth) << c.position << " in " << c.low << "-" << c.high;
  }
}

// The moving fill goes from end to end and back, never outside the frame.
TEST(ProgressFill, MovingFillSlidesWithinTheFrame) {
  int leftmost = 1000, rightmost = 0;
  int previous = -1, turns = 0, direction = 0;
  for (unsigned phase = 0; phase < 400; ++phase) {
    const ui::PixelRect r = ui::MovingFillRect(305, 27, phase);
    EXPECT_EQ(r.width, 74);
    EXPECT_EQ(r.y, 4);
    EXPECT_GE(r.x, 3);
    EXPECT_LE(r.x + r.width, 302) << phase;
    leftmost = std::min(leftmost, r.x);
    rightmost = std::max(rightmost, r.x + r.width);
    if (previous >= 0 && r.x != previous) {
      const int now = r.x > previous ? 1 : -1;
      if (direction != 0 && now != direction) ++turns;
      direction = now;
      EXPECT_LE(std::abs(r.x - previous), 4) << phase;  // small steps: it slides
    }
    previous = r.x;
  }
  EXPECT_EQ(leftmost, 3);
  EXPECT_EQ(rightmost, 302);
  EXPECT_GE(turns, 4);
  const ui::PixelRect tiny = ui::MovingFillRect(6, 27, 7);  // no track: no crash, no fill outside
  EXPECT_LE(tiny.x + tiny.width, 6);
}

// A text of `chars` characters of 7 pixels that wraps anywhere, 16 pixels a line.
PixelSize WrapChars(int chars, int width, std::vector<int>* probes) {
  if (probes) probes->push_back(width);
  const int perLine = width / 7;
  const int lines = perLine <= 0 ? chars : (chars + perLine - 1) / perLine;
  return {width, lines * 16};
}

TEST(MessageBoxSizing, FindsTheNarrowestWidthKeepingTheHeight) {
  std::vector<int> probes;
  // One line of 70 pixels: the box must not end a line taller than the text.
  PixelSize s = ui::BisectTextWidth(1920, [&](int w) { return WrapChars(10, w, &probes); });
  EXPECT_EQ(s.width, 70);
  EXPECT_EQ(s.height, 16);
  EXPECT_EQ(probes.front(), 960);  // the target height comes from half the screen
  EXPECT_LT(probes.size(), 16u);   // a bisection, not a scan

  // Longer than half the screen: the target is the two-line height at 960.
  s = ui::BisectTextWidth(1920, [&](int w) { return WrapChars(200, w, nullptr); });
  EXPECT_EQ(s.height, 32);
  EXPECT_EQ(s.width, 700);

  // Nothing to search: no measurement, an empty size.
  s = ui::BisectTextWidth(0, [&](int w) { return WrapChars(5, w, nullptr); });
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.height, 0);
}

TEST(HotButton, StateTable) {
  using ui::ButtonEvent;
  using ui::ButtonFace;
  using ui::Tracking;
  struct Case {
    ButtonEvent event;
    bool enabled, inside, leftDown;
    ButtonFace face;
    bool redraw;
    Tracking tracking;
  };
  const Case cases[] = {
      {ButtonEvent::Enable, true, false, false, ButtonFace::Normal, false, Tracking::Keep},
      {ButtonEvent::Enable, false, false, false, ButtonFace::Disabled, false, Tracking::Keep},
      {ButtonEvent::MouseMove, true, true, true, ButtonFace::Pressed, false, Tracking::Keep},
      {ButtonEvent::MouseMove, true, true, false, ButtonFace::Hover, false, Tracking::Start},
      {ButtonEvent::MouseMove, true, false, true, ButtonFace::Hover, false, Tracking::Cancel},
      {ButtonEvent::LeftDown, true, true, true, ButtonFace::Pressed, true, Tracking::Keep},
      {ButtonEvent::LeftUp, true, true, false, ButtonFace::Hover, true, Tracking::Keep},
      {ButtonEvent::MouseHover, true, true, true, ButtonFace::Pressed, true, Tracking::Keep},
      {ButtonEvent::MouseHover, true, true, false, ButtonFace::Hover, true, Tracking::Keep},
      {ButtonEvent::MouseLeave, true, false, false, ButtonFace::Normal, true, Tracking::Keep},
  };
  for (const Case& c : cases) {
    const ui::ButtonChange change = ui::NextButtonFace({c.event, c.enabled, c.inside, c.leftDown});
    EXPECT_EQ(change.face, c.face) << static_cast<int>(c.event);
    EXPECT_EQ(change.redraw, c.redraw) << static_cast<int>(c.event);
    EXPECT_EQ(change.tracking, c.tracking) << static_cast<int>(c.event);
  }
}

TEST(CommandLine, OnlyTheExactWordSelectsTheAutomaticStart) {
  struct Case {
    const wchar_t* line;
    const wchar_t* tail;
    bool automatic;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\tarvo-downloader.exe\" autorun", L"autorun", true},
      {L"C:\\tarvo-downloader.exe autorun", L"autorun", true},
      {L"tarvo-downloader.exe   autorun", L"autorun", true},
      {L"tarvo-downloader.exe AUTORUN", L"AUTORUN", false},
      {L"tarvo-downloader.exe autorun x", L"autorun x", false},
      {L"tarvo-downloader.exe autorun ", L"autorun ", false},
      {L"\"tarvo-downloader.exe\"", L"", false},
      {L"\"C:\\a b\\autorun\"", L"", false},
  };
  for (const Case& c : cases) {
    const std::wstring tail = ui::CommandLineTail(c.line);
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(ui::IsAutomaticStart(tail), c.automatic);
  }
}

}  // namespace
