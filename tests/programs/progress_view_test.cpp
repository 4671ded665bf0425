// tarvo-get's progress line: how a name too long for the terminal is cut.
#include "progress_view.h"

#include <gtest/gtest.h>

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

}  // namespace
