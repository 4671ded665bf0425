// The console programs' message catalog: the lookup both ways, the plural
// forms, the locale rule, and every status and error text of the engine
// having its English.
#include <gtest/gtest.h>

#include "run/download_context.h"
#include "platform/locale.h"
#include "support/messages.h"

namespace {

using VodoZorezire::Language;
using VodoZorezire::Tr;
using VodoZorezire::TrN;

class Catalog : public ::testing::Test {
 protected:
  void TearDown() override { VodoZorezire::SetLanguage(Language::English); }
};

TEST_F(Catalog, LooksUpEitherSideAndPassesUnknownTextThrough) {
  VodoZorezire::SetLanguage(Language::Chinese);
  EXPECT_STREQ(Tr("unknown option %s"), "未知选项 %s");
  EXPECT_STREQ(Tr("下载成功！"), "下载成功！");
  EXPECT_STREQ(Tr("not in the catalog"), "not in the catalog");
  EXPECT_STREQ(TrN("published %llu file, %.1f MB", "published %llu files, %.1f MB", 1), "已发布 %llu 个文件，%.1f MB");
  VodoZorezire::SetLanguage(Language::English);
  EXPECT_STREQ(Tr("unknown option %s"), "unknown option %s");
  EXPECT_STREQ(Tr("下载成功！"), "Download complete.");
  EXPECT_STREQ(TrN("published %llu file, %.1f MB", "published %llu files, %.1f MB", 1), "published %llu file, %.1f MB");
  EXPECT_STREQ(TrN("published %llu file, %.1f MB", "published %llu files, %.1f MB", 0),
               "published %llu files, %.1f MB");
  EXPECT_STREQ(TrN("published %llu file, %.1f MB", "published %llu files, %.1f MB", 2),
               "published %llu files, %.1f MB");
}

TEST_F(Catalog, ChineseLocalesAreTheZhOnes) {
  const struct {
    const char* name;
    bool chinese;
  } cases[] = {{"zh_CN.UTF-8", true}, {"zh_TW.UTF-8", true},  {"zh", true}, {"zh_CN", true},
               {"zh@pinyin", true},   {"en_US.UTF-8", false}, {"C", false}, {"POSIX", false},
               {"zu_ZA", false},      {"zhx", false},         {"", false},  {"C.UTF-8", false}};
  for (const auto& c : cases) EXPECT_EQ(platform::LocaleNameIsChinese(c.name), c.chinese) << c.name;
}

// A status or an error text the engine gains without an English one would
// show in Chinese in an English run.
TEST_F(Catalog, EveryStatusAndErrorTextOfTheEngineHasItsEnglish) {
  VodoZorezire::SetLanguage(Language::English);
  for (uint32_t state = 0; state < 64; ++state) {
    const std::string text = VodoZorezire::DownloadStateText(state);
    if (text.empty() || text.find('%') != std::string::npos) continue;
    EXPECT_NE(std::string(Tr(text.c_str())), text) << "state " << state << ": " << text;
  }
  for (uint32_t error = 1; error < 64; ++error) {
    const std::string text = VodoZorezire::DownloadErrorText(error);
    if (text.empty()) continue;
    EXPECT_NE(std::string(Tr(text.c_str())), text) << "error " << error << ": " << text;
  }
}

}  // namespace
