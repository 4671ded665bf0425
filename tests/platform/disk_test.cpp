// Free space, hard links, execute permission.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include "platform/executable.h"
#include "platform/files.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Disk, FreeSpaceOfAFolderAndOfNothing) {
  TempDir dir;
  uint64_t bytes = 0;
  EXPECT_TRUE(FreeDiskSpace(dir.path(), &bytes));
  EXPECT_GT(bytes, 0u);
  EXPECT_FALSE(FreeDiskSpace(dir / "missing/deeper", &bytes));
}

TEST(Disk, HardLinkIsASecondNameOfTheSameData) {
  TempDir dir;
  WriteFile(dir / "a", "first");
  ASSERT_TRUE(CreateHardLink(dir / "a", dir / "b"));
  WriteFile(dir / "a", "second");  // rewritten in place
  EXPECT_EQ(ReadFile(dir / "b"), "second");
  EXPECT_TRUE(DeleteFileAt(dir / "a"));
  EXPECT_EQ(ReadFile(dir / "b"), "second");
  EXPECT_FALSE(CreateHardLink(dir / "b", dir / "b"));        // the name is taken
  EXPECT_FALSE(CreateHardLink(dir / "missing", dir / "c"));  // nothing to link
}

TEST(Disk, MakeExecutableAllowsRunningAFileAndFailsWithoutOne) {
  TempDir dir;
  WriteFile(dir / "run.sh", "#!/bin/sh\n");
  EXPECT_TRUE(MakeExecutable(dir / "run.sh"));
  EXPECT_FALSE(MakeExecutable(dir / "missing"));
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat((dir / "run.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
#endif
}

}  // namespace
}  // namespace platform
