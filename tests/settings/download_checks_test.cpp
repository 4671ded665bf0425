// The folder rules a download must pass before it starts.
#include "settings/download_checks.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_dir.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace VodoZorezire {
namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// The cases pin down the conversion: bytes are floored to whole megabytes and then divided by
// 1024. So MB - 1 gives 0, and 35 * 1024 MB minus one byte gives 35839 / 1024, just under 35. 2^52
// bytes is 2^32 megabytes, one past what 32 bits hold, and expecting 4194304 rather than 0 shows
// the megabyte count is kept wide.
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
  // Streaming the byte count names the failing case in the test output.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(BytesToFreeSpaceGB(c.bytes), c.gb) << c.bytes;
  // The one-byte shortfall must land below kRequiredSpaceGB, so a folder that is a partial
  // megabyte short is refused.
  EXPECT_LT(BytesToFreeSpaceGB(35 * 1024 * MB - 1), kRequiredSpaceGB);
  EXPECT_EQ(GetRequiredSpaceText(), "35");
}

TEST(DownloadChecks, FreeSpaceOfAnExistingFolderAndOfNone) {
  TempDir dir;
  EXPECT_GT(GetFreeSpaceGB(dir.path()), 0.0);
  // A path whose folders do not exist reads as 0.0, which the space rule treats as no room.
  EXPECT_EQ(GetFreeSpaceGB(dir / "missing/deeper"), 0.0);
}

// Which paths count differs by platform. On Windows a drive letter and colon are enough in either
// case and with either slash, while UNC and relative paths are refused. Elsewhere only paths
// starting with '/' pass, and '~' is not expanded.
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
  const std::string absent = dir / "a/b/Tarvo";
  // The whole missing chain a/b/Tarvo is created, parents included, and the call reports Usable.
  EXPECT_EQ(CheckDownloadDirectory(absent, false), DirectoryCheck::Usable);
  EXPECT_TRUE(platform::IsDirectory(absent));
  EXPECT_EQ(CheckDownloadDirectory(absent, false), DirectoryCheck::Usable);  // exists now
  // A regular file at the path, or standing where a parent folder should be, gives CannotCreate.
  EXPECT_EQ(CheckDownloadDirectory(dir / "file", false), DirectoryCheck::CannotCreate);
  EXPECT_EQ(CheckDownloadDirectory(dir / "file/sub", false), DirectoryCheck::CannotCreate);
  EXPECT_EQ(CheckDownloadDirectory("relative/Tarvo", false), DirectoryCheck::NotADrivePath);
  // A relative path is refused before anything is created, so no folder appears in the working
  // directory.
  EXPECT_FALSE(platform::PathExists("relative"));
}

#ifdef __linux__
// A folder nobody can write in, the superuser included where the file system
// lets it be made immutable; else one without write permission, which binds
// everyone else.
class UnwritableFolder {
 public:
  // Immutability is tried first. chmod is used only when it fails and the process is not root,
  // because root writes past mode bits and a 0555 folder would not block it.
  explicit UnwritableFolder(const std::string& path) : m_path(path) {
    platform::CreateDirectoryOne(path);
    m_immutable = SetImmutable(true);
    if (!m_immutable && ::geteuid() != 0) m_readOnly = ::chmod(path.c_str(), 0555) == 0;
  }
  // Undoes whichever lock was applied, so the temporary directory can be removed afterwards.
  ~UnwritableFolder() {
    if (m_immutable) SetImmutable(false);
    if (m_readOnly) ::chmod(m_path.c_str(), 0755);
  }
  bool Made() const { return m_immutable || m_readOnly; }

 private:
  // Reads the folder's inode flags and flips only the immutable bit, keeping the rest. Setting it
  // usually needs a privilege, so a false return sends the constructor to the chmod fallback. The
  // descriptor is closed whether or not either ioctl succeeds.
  bool SetImmutable(bool on) {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string m_path;
  bool m_immutable = false;
  bool m_readOnly = false;
};
#endif

// A folder the run could not write in is refused before the run, with the
// system's reason, instead of failing later as if the server had.
TEST(DownloadChecks, AFolderThatCannotTakeTheWorkFolderAndItsFilesIsRefused) {
  TempDir dir;
  const std::string blocked = dir / "blocked";
  platform::CreateDirectoryOne(blocked);
  // A plain file named DL takes the work folder's name, so the work folder cannot be made there.
  WriteFile(blocked + "/DL", "a file where the work folder goes");
  std::string problem;
  EXPECT_EQ(CheckDownloadDirectory(blocked, false, nullptr, &problem), DirectoryCheck::NotWritable);
  // The problem text carries the system's reason, not just the outcome code.
  EXPECT_NE(problem.find("is a file, not a folder"), std::string::npos) << problem;
  EXPECT_EQ(DirectoryCheckMessage(DirectoryCheck::NotWritable), "该文件夹为只读，请重新选择！");

  // A usable folder gets its work folder.
  const std::string usable = dir / "usable";
  EXPECT_EQ(CheckDownloadDirectory(usable, false), DirectoryCheck::Usable);
  // Passing the check leaves a DL work folder in the chosen folder, and that folder is writable.
  EXPECT_TRUE(platform::IsDirectory(usable + "/DL"));
  EXPECT_TRUE(CanWriteInFolder(usable + "/DL"));

#ifdef __linux__
  const UnwritableFolder locked(dir / "locked");
  // Made() is false when neither lock took effect; without a lock the NotWritable case cannot be
  // staged.
  if (!locked.Made()) GTEST_SKIP() << "this file system cannot make a folder its superuser cannot write";
  problem.clear();
  EXPECT_EQ(CheckDownloadDirectory(dir / "locked", false, nullptr, &problem), DirectoryCheck::NotWritable);
  EXPECT_FALSE(problem.empty());
  EXPECT_FALSE(CanWriteInFolder(dir / "locked"));
#endif
}

TEST(DownloadChecks, SpaceRuleReportsTheMeasuredFigure) {
  TempDir dir;
  double gb = -1;
  const DirectoryCheck outcome = CheckDownloadDirectory(dir.path(), true, &gb);
  // The gb out parameter receives the same figure GetFreeSpaceGB reports. The expected outcome
  // uses >=, so exactly 35 passes.
  EXPECT_EQ(gb, GetFreeSpaceGB(dir.path()));
  EXPECT_EQ(outcome, gb >= kRequiredSpaceGB ? DirectoryCheck::Usable : DirectoryCheck::NotEnoughSpace);
  EXPECT_NE(DirectoryCheckMessage(DirectoryCheck::NotEnoughSpace).find("35GB"), std::string::npos);
  EXPECT_EQ(DirectoryCheckMessage(DirectoryCheck::Usable), "");
}

}  // namespace
}  // namespace VodoZorezire
