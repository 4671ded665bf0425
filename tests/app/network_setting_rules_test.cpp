#include "app/network_setting_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace VodoZorezire;

TEST(NetworkSettingRules, SpinWrapsAroundAtBothEnds) {
  struct Case {
    int32_t position, delta, maximum, want;
  } cases[] = {
      {4096, 1, kMaxUploadSpeedKB, 1},      {1, -1, kMaxUploadSpeedKB, 4096}, {131072, 1, kMaxDownloadSpeedKB, 1},
      {1, -1, kMaxDownloadSpeedKB, 131072}, {100, 1, kMaxUploadSpeedKB, 101}, {100, -1, kMaxUploadSpeedKB, 99},
      {9999, 1, kMaxUploadSpeedKB, 1},      {0, -1, kMaxUploadSpeedKB, 4096},  // clamped first
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpinValue(c.position, c.delta, c.maximum), c.want) << c.position << " " << c.delta;
}

TEST(NetworkSettingRules, TypingDropsTheDigitThatPassesTheMaximum) {
  struct Case {
    const char* text;
    int32_t maximum;
    uint32_t value;
    bool replaced;
    const char* shown;
  } cases[] = {
      {"4096", kMaxUploadSpeedKB, 4096, false, ""},
      {"40961", kMaxUploadSpeedKB, 4096, true, "4096"},
      {"99999", kMaxUploadSpeedKB, 999, true, "999"},  // dropped digit by digit
      {"", kMaxUploadSpeedKB, 1, false, ""},           // the field stays empty, stored 1
      {"abc", kMaxUploadSpeedKB, 1, false, ""},
      {"0", kMaxDownloadSpeedKB, 1, false, ""},
      {"131073", kMaxDownloadSpeedKB, 13107, true, "13107"},
      {"100000", kMaxDownloadSpeedKB, 100000, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TypedSpeed typed = TypeSpeed(c.text, c.maximum);
    EXPECT_EQ(typed.value, c.value);
    EXPECT_EQ(typed.replaceText, c.replaced);
    if (c.replaced) {
      EXPECT_EQ(typed.text, c.shown);
    }
  }
}

// The dialog opens on what the settings file holds, which may be any
// number: the field must show exactly what OK then applies.
TEST(NetworkSettingRules, OpeningShowsWhatItHolds) {
  struct Case {
    uint32_t stored;
    int32_t maximum;
    uint32_t value;
  } cases[] = {
      {100000, kMaxDownloadSpeedKB, 100000}, {131072, kMaxDownloadSpeedKB, 131072},
      {999999, kMaxDownloadSpeedKB, 99999},  // shown as the typing rule leaves it, and held so
      {131073, kMaxDownloadSpeedKB, 13107},  {4096, kMaxUploadSpeedKB, 4096},
      {5000, kMaxUploadSpeedKB, 500},        {0, kMaxUploadSpeedKB, 1},
      {4294967295u, kMaxUploadSpeedKB, 1},  // read as a negative number by the typing rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const OpeningSpeed opening = OpenSpeed(c.stored, c.maximum);
    EXPECT_EQ(opening.value, c.value);
    EXPECT_EQ(opening.text, std::to_string(c.value));
    // Putting the text in the field runs the typing rule: it must change
    // neither the text nor the value.
    const TypedSpeed typed = TypeSpeed(opening.text, c.maximum);
    EXPECT_FALSE(typed.replaceText);
    EXPECT_EQ(typed.value, opening.value);
  }
}

}  // namespace
