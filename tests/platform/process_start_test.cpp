// The POSIX starters learn through the exec report why a child did not
// start: the caller sees the child's errno, not a started process.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// A shell script that leaves a file named "ran" in its working folder.
std::string WriteScript(const TempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  WriteFile(path, "#!/bin/sh\necho ran > ran\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The started program runs on its own; a bounded wait for its trace.
bool AppearsWithin(const std::string& path, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    if (PathExists(path)) return true;
    SleepMs(10);
  }
  return PathExists(path);
}

TEST(ProcessStart, StartProgramRunsInTheWorkingFolderOrReportsWhyNot) {
  TempDir dir;
  const std::string script = WriteScript(dir, "run.sh");
  ASSERT_TRUE(StartProgram(script, dir.path()));
  EXPECT_TRUE(AppearsWithin(dir / "ran", 1000));

  errno = 0;
  EXPECT_FALSE(StartProgram(script, dir / "no-such-folder"));
  EXPECT_EQ(errno, ENOENT);  // the grandchild's chdir, through the report

  WriteFile(dir / "broken.sh", "#!/no/such/interpreter\n");
  ::chmod((dir / "broken.sh").c_str(), 0755);
  errno = 0;
  EXPECT_FALSE(StartProgram(dir / "broken.sh", dir.path()));
  EXPECT_EQ(errno, ENOENT);  // the grandchild's exec, through the report
}

TEST(ProcessStart, ChildProcessReportsAFailedExecAndOwnsAStartedChild) {
  TempDir dir;
  ChildProcess missing;
  errno = 0;
  EXPECT_FALSE(missing.Start("\"" + (dir / "absent") + "\" --flag"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(missing.Started());

  WriteFile(dir / "exit3.sh", "#!/bin/sh\nexit 3\n");
  ::chmod((dir / "exit3.sh").c_str(), 0755);
  ChildProcess child;
  ASSERT_TRUE(child.Start(dir / "exit3.sh"));
  EXPECT_TRUE(child.Started());
  EXPECT_TRUE(child.Wait(60000));
  EXPECT_EQ(child.ExitCode(), 3);
}

}  // namespace
}  // namespace platform
