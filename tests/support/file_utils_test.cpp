/*
 * Tests the path and file helpers. It covers collapsing separators into the native one, making
 * paths absolute against the current directory, and creating missing parent folders while
 * reporting each one tried. It also covers replacing a file by moving another over it, logging
 * each failed move, and formatting the last system error.
 */
#include "support/file_utils.h"

#include <gtest/gtest.h>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/download_log.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs of either separator become one native separator; the expected
// texts are written with '/'.
TEST(PathHelpers, NormalizeSeparators) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\\\a\\\\\\b", "C:/a/b"},
      {"\\\\server\\share", "/server/share"},  // a leading pair too
      {"a/b//c\\/d", "a/b/c/d"},               // mixed runs
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string expected = c.out;
    for (char& ch : expected)
      if (ch == '/') ch = platform::NativeSeparator();
    EXPECT_EQ(NormalizeSeparators(c.in), expected) << c.in;
  }
}

TEST(PathHelpers, MakeAbsolutePath) {
  const std::string cwd = platform::CurrentDirectory();
#ifdef _WIN32
  EXPECT_EQ(MakeAbsolutePath("C:\\a\\b"), "C:\\a\\b");
  EXPECT_EQ(MakeAbsolutePath("C:\\a/b"), "C:\\a\\b");
  EXPECT_EQ(MakeAbsolutePath("D:/games/x"), "D:\\games\\x");
  // A relative path is joined to the current directory with native separators.
  EXPECT_EQ(MakeAbsolutePath("a/b"), cwd + "\\a\\b");
  // A leading separator without a drive still counts as relative here.
  EXPECT_EQ(MakeAbsolutePath("\\a"), cwd + "\\a");
#else
  EXPECT_EQ(MakeAbsolutePath("/a/b"), "/a/b");
  EXPECT_EQ(MakeAbsolutePath("/a\\b"), "/a/b");
  EXPECT_EQ(MakeAbsolutePath("a/b"), cwd + "/a/b");
  // A backslash separates folders on POSIX too.
  EXPECT_EQ(MakeAbsolutePath("a\\b"), cwd + "/a/b");
#endif
}

TEST(PathHelpers, CreateParentDirectoriesNeverCreatesTheLastPart) {
  TempDir dir;
  const std::string root = dir.path();
  // Each entry keeps the separators as given up to that folder, so the second is root/x\\y.
  auto made = CreateParentDirectories(root + "/x\\y/f.bin");
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0], root + "/x");
  EXPECT_EQ(made[1], root + "/x\\y");
  EXPECT_TRUE(platform::IsDirectory(root + "/x/y"));
  EXPECT_FALSE(platform::PathExists(root + "/x/y/f.bin"));

  // A trailing separator creates the last folder too; existing ones are not listed.
  made = CreateParentDirectories(root + "/x/y/z//");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], root + "/x/y/z");
  EXPECT_TRUE(platform::IsDirectory(root + "/x/y/z"));

  // A folder that cannot be made is still listed; the caller finds out later.
  WriteFile(root + "/file", "");
  // root/file exists and is not listed; only sub is.
  made = CreateParentDirectories(root + "/file/sub/f");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], root + "/file/sub");
  EXPECT_FALSE(platform::PathExists(root + "/file/sub"));
}

TEST(PathHelpers, MoveFileOverwriteReplacesTargetsAndCleansPaths) {
  TempDir dir;
  WriteFile(dir / "a.tmp", "fresh");
  WriteFile(dir / "a", "stale");
  EXPECT_TRUE(MoveFileOverwrite(dir / "a.tmp", dir / "a"));
  EXPECT_EQ(ReadFile(dir / "a"), "fresh");
  EXPECT_FALSE(platform::PathExists(dir / "a.tmp"));

  // A target whose read-only mark the caller cleared first.
  WriteFile(dir / "b.tmp", "new");
  WriteFile(dir / "b", "old");
  // The mark is set and cleared before the move, so a once read-only target is replaced like any
  // other.
  ASSERT_TRUE(platform::SetReadOnly(dir / "b", true));
  ASSERT_TRUE(platform::SetReadOnly(dir / "b", false));
  EXPECT_TRUE(MoveFileOverwrite(dir / "b.tmp", dir / "b"));
  EXPECT_EQ(ReadFile(dir / "b"), "new");
}

TEST(PathHelpers, MoveFileOverwriteLogsEachFailedTry) {
  TempDir dir;
  OpenLog(dir.path(), "2016_01_01_00_00_04");
  // A missing source fails. The log must show at least two MoveFileEx tries, then the fallback's
  // return value and error text.
  EXPECT_FALSE(MoveFileOverwrite(dir / "missing", dir / "target"));
  CloseLog();
  const std::string log = ReadText(dir / "Logs/dl_2016_01_01_00_00_04.log");
  size_t first = log.find("MoveFileEx ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("MoveFileEx ", first + 1), std::string::npos);
  EXPECT_NE(log.find("SHFileOperation failed, ret:"), std::string::npos);
  EXPECT_NE(log.find("error msg:"), std::string::npos);
}

TEST(PathHelpers, LastErrorText) {
#ifdef _WIN32
  // Only the message after the prefix differs by system, so the test checks the prefix and that
  // some text follows it.
  platform::SetLastErrorCode(2);  // ERROR_FILE_NOT_FOUND
#else
  platform::SetLastErrorCode(2);  // ENOENT
#endif
  const std::string text = GetLastErrorText();
  EXPECT_EQ(text.rfind("error code:2, error msg:", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("error code:2, error msg:").size());
}

}  // namespace
}  // namespace VodoZorezire
