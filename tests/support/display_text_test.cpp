/*
 * Checks how many terminal columns text takes and how paths are shortened in the middle to fit a
 * width. Wide characters count two columns. A shortened path keeps its head and file name around
 * an ellipsis, never splits a wide character, and never comes out wider than the columns asked
 * for.
 */
#include "support/display_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VodoZorezire {
namespace {

TEST(DisplayText, WideCharactersTakeTwoColumns) {
  EXPECT_EQ(DisplayWidth("world.pak"), 9);
  // Four wide characters at two columns each, one separator, and the four columns of ".pak".
  EXPECT_EQ(DisplayWidth("地图/世界.pak"), 2 * 4 + 1 + 4);
  EXPECT_EQ(DisplayWidth(""), 0);
}

TEST(DisplayText, PathsAreShortenedInTheMiddle) {
  struct Case {
    std::string path;
    int columns;
    std::string shortened;
  };
  const std::vector<Case> cases = {
      {"maps/world.pak", 20, "maps/world.pak"},
      {"maps/region/north/world.pak", 20, "maps/regi…/world.pak"},
      {"maps\\region\\north\\world.pak", 20, "maps\\regi…\\world.pak"},
      {"landscapes/region/world.pak", 14, "lan…/world.pak"},
      {"maps/region/a_very_long_file_name.pak", 14, "a_very…ame.pak"},
      {"a_very_long_file_name.pak", 10, "a_ve…e.pak"},
      {"地图/北方地区/世界地图数据.pak", 23, "地图/…/世界地图数据.pak"},
      {"地图/北方地区/世界地图数据.pak", 14, "世界地…据.pak"},  // never half a character
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = ShortenPathMiddle(c.path, c.columns);
    EXPECT_EQ(got, c.shortened) << c.path << " in " << c.columns;
    EXPECT_LE(DisplayWidth(got), c.columns) << c.path;
  }
}

}  // namespace
}  // namespace VodoZorezire
