#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage, ChineseTextRoundTrips) {
  const std::string utf8 = "宋体";
  const std::string gbk = "\xCB\xCE\xCC\xE5";
  EXPECT_EQ(Utf8ToCp936(utf8), gbk);
  EXPECT_EQ(Cp936ToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToUtf16(utf8), u"宋体");
  EXPECT_EQ(Utf16ToUtf8(u"下载成功！"), "下载成功！");
  EXPECT_EQ(Cp936ToUtf8(Utf8ToCp936("正在下载 a/b.txt...")), "正在下载 a/b.txt...");
}

TEST(CodePage, AsciiIsUnchangedAndBadInputGivesEmpty) {
  EXPECT_EQ(Utf8ToCp936("Launcher.exe"), "Launcher.exe");
  EXPECT_EQ(Cp936ToUtf8(""), "");
  EXPECT_EQ(Utf8ToUtf16("\xFF\xFE"), u"");  // not UTF-8
  EXPECT_EQ(Utf8ToCp936("\xF0\x9F\x98\x80"), "");  // no GBK form
}

}  // namespace
}  // namespace platform
