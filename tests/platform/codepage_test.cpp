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
  EXPECT_EQ(Utf8ToUtf16("\xFF\xFE"), u"");         // not UTF-8
  EXPECT_EQ(Utf8ToCp936("\xF0\x9F\x98\x80"), "");  // no GBK form
  EXPECT_EQ(Cp936ToUtf8("x\x81.bin"), "");         // a lead byte without its second byte
}

// The test programs carry the same manifest as the shipped ones: narrow
// strings are UTF-8 whatever the system locale.
TEST(CodePage, TheActiveCodePageIsUtf8) {
  EXPECT_EQ(ActiveCodePage(), 65001u);
  EXPECT_EQ(Cp936ToActive("\xCA\xFD\xBE\xDD/\x9C\x5C.txt"), "数据/淺.txt");
  EXPECT_EQ(ActiveToCp936("数据/淺.txt"), "\xCA\xFD\xBE\xDD/\x9C\x5C.txt");
  EXPECT_EQ(ActiveToCp936("\xF0\x9F\x98\x80.txt"), "");
  EXPECT_EQ(ActiveToUtf8("数据/a.txt"), "数据/a.txt");
  EXPECT_EQ(ActiveToUtf8("\xCA\xFD\xBE\xDD"), "");
  EXPECT_EQ(Utf16ToActive(u"C:\\用户\\文档"), "C:\\用户\\文档");
}

TEST(CodePage, Utf8IsValidatedStrictly) {
  for (const char* good : {"", "plain", "数据", "\xF0\x9F\x98\x80", "\xC2\x80", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(IsValidUtf8(good)) << good;
  for (const char* bad : {"\xCA\xFD\xBE\xDD", "\x80", "\xE6\x95", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "a\xFF"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

// Settings written by older versions are code page 936; newer ones are in the
// active code page.
TEST(CodePage, StoredTextThatIsNotUtf8IsReadAsCodePage936) {
  EXPECT_EQ(StoredTextToActive("D:\\\xD3\xCE\xCF\xB7\\Tarvo"), "D:\\游戏\\Tarvo");
  EXPECT_EQ(StoredTextToActive("D:\\游戏\\Tarvo"), "D:\\游戏\\Tarvo");
  EXPECT_EQ(StoredTextToActive("D:\\Games"), "D:\\Games");
  EXPECT_EQ(StoredTextToActive("D:\\\x81"), "");
}

}  // namespace
}  // namespace platform
