// A listed file to fetch anew (changed in the release, or found wrong by a
// repair) keeps its name until the new bytes replace it: nothing at the
// name is deleted ahead of the fetch, so a fetch that fails leaves the old
// file, a read-only one is replaced like any other, and a link at the name
// is replaced itself while what it points to stays. A file another program
// holds open is told as such.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/run_fixture.h"
#include "platform/files.h"
#include "support/file_utils.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::WriteFile;

class FileReplace : public ::testing::Test, public RunFixture {
 protected:
  // The first release installed, then the second published over it.
  void InstallThenChange(const std::vector<ReleaseFile>& first, const std::vector<ReleaseFile>& second) {
    Publish(first);
    ASSERT_EQ(RunToEnd(), 1);
    ASSERT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
    Publish(second);
  }
};

TEST_F(FileReplace, TheOldFileStaysUntilTheNewOneReplacesIt) {
  InstallThenChange(
      {{"fails.bin", "old and kept", ""}, {"locked.bin", "old, read-only", ""}, {"same.bin", "s", ""}},
      {{"fails.bin", "new, never arrives", ""}, {"locked.bin", "new, and replaced", ""}, {"same.bin", "s", ""}});
  ASSERT_TRUE(platform::SetReadOnly(target / "locked.bin", true));
  server.SetFault("/files/fails.bin", Fault::WithStatus(503));
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED) << log;
  EXPECT_EQ(ReadFile(target / "fails.bin"), "old and kept") << "deleted ahead of a fetch that failed";
  EXPECT_EQ(ReadFile(target / "locked.bin"), "new, and replaced") << log;
  EXPECT_FALSE(platform::IsReadOnly(target / "locked.bin"));
  EXPECT_FALSE(platform::PathExists(target / "locked.bin.tmp"));

  // The server is back: the next run takes the change.
  server.ClearFaults();
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "fails.bin"), "new, never arrives");
}

#ifndef _WIN32
// A link at the name of a changed file: the new file takes the link's place,
// and the player's file it pointed to is left as it was.
TEST_F(FileReplace, ALinkAtAChangedFileIsReplacedAndItsTargetKept) {
  TempDir outside;
  InstallThenChange({{"linked.bin", "release one", ""}}, {{"linked.bin", "release two", ""}});
  WriteFile(outside / "mine.txt", "the player's file");
  platform::DeleteFileAt(target / "linked.bin");
  std::filesystem::create_symlink(outside / "mine.txt", target / "linked.bin");
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(outside / "mine.txt"), "the player's file");
  EXPECT_FALSE(std::filesystem::is_symlink(target / "linked.bin"));
  EXPECT_EQ(ReadFile(target / "linked.bin"), "release two");
}
#endif

#ifdef _WIN32
// The game still runs and holds its file open: the run fails, says so, and
// names the file; the old file is still there for the game.
TEST_F(FileReplace, AFileHeldOpenByAnotherProgramIsToldAsSuch) {
  InstallThenChange({{"game.dll", "the running one", ""}, {"other.bin", "1", ""}},
                    {{"game.dll", "the new one", ""}, {"other.bin", "2", ""}});
  const std::wstring path = std::filesystem::u8path(target / "game.dll").wstring();
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(RunToEnd(), 1);
  CloseHandle(held);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED) << log;
  const RunFailure failure = context.Failure();
  EXPECT_EQ(static_cast<int>(failure.cause), static_cast<int>(FailureCause::InUse)) << failure.detail << "\n" << log;
  EXPECT_EQ(failure.detail, "a file is in use by another program (close the game and retry)");
  EXPECT_EQ(failure.files, std::vector<std::string>{"game.dll"});
  EXPECT_EQ(ReadFile(target / "game.dll"), "the running one");
  EXPECT_EQ(ReadFile(target / "other.bin"), "2");

  // Closed: the next run replaces it.
  ASSERT_EQ(RunToEnd(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReadFile(target / "game.dll"), "the new one");
}
#endif

}  // namespace
}  // namespace VodoZorezire
