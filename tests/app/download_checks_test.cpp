// The folder rules a download must pass before it starts.
#include "app/download_checks.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DownloadChecks, FreeSpaceIsWholeMegabytesOverOneThousandTwentyFour) {
  constexpr uint64_t MB = 1048576;
  const struct {
    uint64_t bytes;
    double gb;
  } cases[] = {
      {0, 0},
      {MB - 1, 0},
      {35 * 1024 * MB, 35.0},
      {35 * 1024 * MB - 1, 35.0 - 1.0 / 1024},  // the partial megabyte is dropped: refused
      {uint64_t{1} << 52, 4194304.0},           // 4 PiB: beyond 32 bits of megabytes, no wrap-around
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(BytesToFreeSpaceGB(c.bytes), c.gb) << c.bytes;
  // One byte short of 35 GiB floors to 35839 whole megabytes, 35839 / 1024 ≈ 34.999 GB, so such a
  // folder falls below the requirement.
  EXPECT_LT(BytesToFreeSpaceGB(35 * 1024 * MB - 1), kRequiredSpaceGB);
  EXPECT_EQ(GetRequiredSpaceText(), "35");
}

TEST(DownloadChecks, FreeSpaceOfAnExistingFolderAndOfNone) {
  TempDir dir;
  EXPECT_GT(GetFreeSpaceGB(dir.path()), 0.0);
  // A folder whose parents do not exist reports zero free space rather than an error.
  EXPECT_EQ(GetFreeSpaceGB(dir / "missing/deeper"), 0.0);
}

TEST(DownloadChecks, OnlyLocalDrivePathsAreTaken) {
  const struct {
    const char* path;
    bool drive;
  } cases[] = {
#ifdef _WIN32
      {"D:\\Games\\Tarvo", true},      {"c:/games", true},      {"C:", true}, {"D", false}, {"", false},
      {"\\\\server\\share\\x", false}, {"Games\\Tarvo", false},
#else
      {"/games/tarvo", true}, {"/", true}, {"", false}, {"games/tarvo", false}, {"~/games", false},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(IsDrivePath(c.path), c.drive) << c.path;
}

TEST(DownloadChecks, MissingFolderAndParentsAreCreatedOtherwiseRefused) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  // Two levels of parents are missing as well, so the check must create the whole chain.
  const std::string absent = dir / "a/b/Tarvo";
  EXPECT_EQ(CheckDownloadDirectory(absent, false), DirectoryCheck::Usable);
  EXPECT_TRUE(platform::IsDirectory(absent));
  // A second check on the folder it just created still passes, so creation is not a one-time path.
  EXPECT_EQ(CheckDownloadDirectory(absent, false), DirectoryCheck::Usable);  // exists now
  EXPECT_EQ(CheckDownloadDirectory(dir / "file", false), DirectoryCheck::CannotCreate);
  // A path beneath a regular file cannot be created either.
  EXPECT_EQ(CheckDownloadDirectory(dir / "file/sub", false), DirectoryCheck::CannotCreate);
  EXPECT_EQ(CheckDownloadDirectory("relative/Tarvo", false), DirectoryCheck::NotADrivePath);
  // A relative path is refused before anything is made, so nothing appears under the working
  // directory.
  EXPECT_FALSE(platform::PathExists("relative"));
}

TEST(DownloadChecks, SpaceRuleReportsTheMeasuredFigure) {
  TempDir dir;
  // The -1 start shows that the check wrote the figure through the pointer.
  double gb = -1;
  const DirectoryCheck outcome = CheckDownloadDirectory(dir.path(), true, &gb);
  EXPECT_EQ(gb, GetFreeSpaceGB(dir.path()));
  // Free space depends on the test machine, so the expected outcome comes from the measured figure
  // against the 35 GB rule.
  EXPECT_EQ(outcome, gb >= kRequiredSpaceGB ? DirectoryCheck::Usable : DirectoryCheck::NotEnoughSpace);
  EXPECT_NE(DirectoryCheckMessage(DirectoryCheck::NotEnoughSpace).find("35GB"), std::string::npos);
  EXPECT_EQ(DirectoryCheckMessage(DirectoryCheck::Usable), "");
}

}  // namespace
}  // namespace VodoZorezire
