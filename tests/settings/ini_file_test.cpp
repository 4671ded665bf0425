// CIniFile against files on disk: what a hand-edited or damaged settings
// file gives back, and the exact bytes a save writes.
#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The input mixes CRLF and LF endings, a comment and a whitespace-only line, spaces inside
// brackets, a value holding '=', and a section opened three times. The last line has no line end.
TEST(IniFile, ReadsTheSyntaxAsWrittenByHand) {
  TempDir dir;
  WriteFile(dir / "s.ini",
            "top = before any section\r\n"
            "  # a comment\n"
            "\t\r\n"
            "[ Setting ]\n"
            "\tTargetDir =  D:\\Games\\Tarvo  \r\n"
            "Url=http://h/p?a=b\n"
            "Twice = 1\n"
            "[Other]\n"
            "k=v\n"
            "[Setting]\n"
            "Twice = 2\n"
            "Empty =\n"
            "[Setting]");  // last line without a line end
  CIniFile ini;
  ASSERT_TRUE(ini.Load(dir / "s.ini"));
  // Keys that come before any section header are stored under the empty section name.
  EXPECT_EQ(ini.GetValue("top", ""), "before any section");
  // The leading tab and the spaces around the value are trimmed, while the backslashes inside it
  // are kept.
  EXPECT_EQ(ini.GetValue("TargetDir", "Setting"), "D:\\Games\\Tarvo");
  EXPECT_EQ(ini.GetValue("Url", "Setting"), "http://h/p?a=b");  // split at the first '='
  EXPECT_EQ(ini.GetValue("Twice", "Setting"), "2");             // the later line wins, across a reopened section
  EXPECT_EQ(ini.GetValue("Empty", "Setting"), "");
  EXPECT_EQ(ini.GetValue("k", "Other"), "v");
  EXPECT_EQ(ini.GetValue("k", "Setting"), std::nullopt);
  EXPECT_EQ(ini.GetValue("k", "Missing"), std::nullopt);
  // A comment line is skipped, not stored as a key.
  EXPECT_EQ(ini.GetValue("# a comment", ""), std::nullopt);
  // Reopening [Setting] merges into the existing section rather than adding another.
  EXPECT_EQ(ini.Sections().size(), 3u);  // "", "Other", "Setting"
}

TEST(IniFile, ABrokenLineStopsReadingAndKeepsWhatCameBefore) {
  TempDir dir;
  WriteFile(dir / "s.ini", "[Setting]\r\nUploadSpeed = 10\r\n  not a setting \r\nDownloadSpeed = 20\r\n");
  CIniFile ini;
  EXPECT_FALSE(ini.Load(dir / "s.ini"));
  EXPECT_EQ(ini.ErrorMessage(), "Parse Error.");
  EXPECT_EQ(ini.ErrorLine(), 3u);
  EXPECT_EQ(ini.ErrorText(), "  not a setting ");
  EXPECT_EQ(ini.GetValue("UploadSpeed", "Setting"), "10");
  EXPECT_EQ(ini.GetValue("DownloadSpeed", "Setting"), std::nullopt);

  // When the file cannot be opened, ErrorText holds the path and ErrorLine stays 0.
  CIniFile missing;
  EXPECT_FALSE(missing.Load(dir / "none.ini"));
  EXPECT_EQ(missing.ErrorMessage(), "Cannot Open File.");
  EXPECT_EQ(missing.ErrorText(), dir / "none.ini");
  EXPECT_EQ(missing.ErrorLine(), 0u);
}

// For bools only "0" and "1" are accepted. For numbers, decimal digits up to 4294967295 are taken,
// one more is refused as overflow, and "12abc" yields 12 from its leading digits.
TEST(IniFile, TypedReadsTakeDecimalNumbersOnly) {
  TempDir dir;
  WriteFile(dir / "s.ini",
            "[S]\nzero = 0\none = 1\ntwo = 2\nword = yes\nbig = 999999\nmax = 4294967295\nover = 4294967296\n"
            "tail = 12abc\n");
  CIniFile ini;
  ASSERT_TRUE(ini.Load(dir / "s.ini"));
  const struct {
    const char* key;
    bool ok;
    bool value;
  } bools[] = {
      {"zero", true, false}, {"one", true, true}, {"two", false, true}, {"word", false, true}, {"absent", false, true}};
  for (const auto& c : bools) {
    bool value = true;  // the caller's default stays on failure
    EXPECT_EQ(ini.GetValue(value, c.key, "S"), c.ok) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
  const struct {
    const char* key;
    bool ok;
    uint32_t value;
  } numbers[] = {{"big", true, 999999}, {"max", true, 4294967295u}, {"over", false, 7},
                 {"word", false, 7},    {"tail", true, 12},         {"absent", false, 7}};
  for (const auto& c : numbers) {
    uint32_t value = 7;
    EXPECT_EQ(ini.GetValue(value, c.key, "S"), c.ok) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }
}

// SetValue trims spaces and tabs at both ends. It refuses a value that is empty after trimming or
// that still holds a line feed or a NUL, leaving the key absent. The NUL case gives an explicit
// length of 6 so the string keeps the NUL.
TEST(IniFile, SetValueRefusesWhatTheFileCouldNotGiveBack) {
  CIniFile ini;
  const struct {
    std::string value;
    bool stored;
    const char* kept;
  } cases[] = {
      {"  D:\\Tarvo \t", true, "D:\\Tarvo"},
      {"", false, nullptr},
      {" \t ", false, nullptr},
      {"D:\\a\nb", false, nullptr},
      {"D:\\a\n", false, nullptr},  // a trailing line feed is not trimmed
      {std::string("D:\\a\0b", 6), false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.SetValue(c.value, "K", "S"), c.stored) << c.value;
    EXPECT_EQ(ini.GetValue("K", "S"), c.kept ? std::optional<std::string>(c.kept) : std::nullopt) << c.value;
    // A fresh object per case, so a value stored by one case cannot answer the next case's lookup.
    ini = CIniFile();
  }
  EXPECT_TRUE(ini.SetValue(true, "B", "S"));
  EXPECT_TRUE(ini.SetValue(uint32_t{4096}, "N", "S"));
  EXPECT_TRUE(ini.SetValue("text", "T", "S"));
  // A bool is stored as "1" and a number in decimal.
  EXPECT_EQ(ini.GetValue("B", "S"), "1");
  EXPECT_EQ(ini.GetValue("N", "S"), "4096");
  EXPECT_EQ(ini.GetValue("T", "S"), "text");
}

// Save sorts sections by name and keys bytewise, so uppercase keys come before lowercase ones.
// Each line is "key = value" with CRLF, and an empty CRLF line follows each section.
TEST(IniFile, SaveWritesSortedKeysWithCrLfAndABlankLineAfterEachSection) {
  TempDir dir;
  CIniFile ini;
  ini.SetValue("1", "bCreateShortcut", "Setting");
  ini.SetValue("2", "TargetDir", "Setting");
  ini.SetValue("3", "DownloadSpeed", "Setting");
  ini.SetValue("4", "b", "Another");
  ASSERT_TRUE(ini.Save(dir / "s.ini"));
  EXPECT_EQ(ReadFile(dir / "s.ini"),
            "[Another]\r\nb = 4\r\n\r\n"
            "[Setting]\r\nDownloadSpeed = 3\r\nTargetDir = 2\r\nbCreateShortcut = 1\r\n\r\n");

  // Reading the saved file back returns the values, so Save's layout is one Load accepts.
  CIniFile back;
  ASSERT_TRUE(back.Load(dir / "s.ini"));
  EXPECT_EQ(back.GetValue("bCreateShortcut", "Setting"), "1");

  // Saving into a folder that does not exist fails and reports the path the same way a failed Load
  // does.
  EXPECT_FALSE(ini.Save(dir / "missing/s.ini"));
  EXPECT_EQ(ini.ErrorMessage(), "Cannot Open File.");
  EXPECT_EQ(ini.ErrorText(), dir / "missing/s.ini");
}

}  // namespace
}  // namespace VodoZorezire
