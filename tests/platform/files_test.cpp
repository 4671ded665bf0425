#include "platform/files.h"

#include <gtest/gtest.h>

#include "platform/directories.h"
#include "platform/paths.h"
#include "platform/folder_lock.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(Files, ExistsCreateDeleteAndDirectories) {
  TempDir dir;
  const std::string sub = dir / "sub";
  EXPECT_FALSE(PathExists(sub));
  EXPECT_TRUE(CreateDirectoryOne(sub));
  EXPECT_FALSE(CreateDirectoryOne(sub));  // already there
  EXPECT_TRUE(IsDirectory(sub));
  EXPECT_FALSE(CreateDirectoryOne(dir / "a/b"));  // one level only

  const std::string file = sub + "/f.bin";
  WriteFile(file, "12345");
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_EQ(FileSize64(file), 5);
  EXPECT_EQ(FileSize64(sub), -1);
  EXPECT_EQ(FileSize64(dir / "missing"), -1);
  EXPECT_TRUE(DeleteFileAt(file));
  EXPECT_FALSE(PathExists(file));
  EXPECT_TRUE(RemoveDirectoryAt(sub));
  EXPECT_FALSE(PathExists(""));
}

TEST(Files, SizesBeyondFourGigabytesAreExact) {
  TempDir dir;
  const std::string path = dir / "big.bin";
  File f;
  ASSERT_TRUE(f.Open(path, File::WriteTruncate));
  const int64_t offset = (int64_t{5} << 30) + 3;  // sparse where the file system allows
  ASSERT_TRUE(f.Seek(offset));
  ASSERT_TRUE(f.Write("x", 1));
  EXPECT_EQ(f.Size(), offset + 1);
  f.Close();
  EXPECT_EQ(FileSize64(path), offset + 1);
}

TEST(Files, ReadWriteAppendAndSeek) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  File f;
  ASSERT_TRUE(f.Open(path, File::WriteTruncate, /*writeThrough=*/true));
  ASSERT_TRUE(f.Write("hello", 5));
  f.Close();
  ASSERT_TRUE(f.Open(path, File::WriteAppend));
  ASSERT_TRUE(f.Write(" world", 6));
  EXPECT_TRUE(f.Flush());
  f.Close();
  EXPECT_EQ(ReadFile(path), "hello world");

  File r;
  ASSERT_TRUE(r.Open(path, File::ReadExisting));
  ASSERT_TRUE(r.Seek(6));
  char buffer[16] = {};
  EXPECT_EQ(r.Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(r.Read(buffer, sizeof buffer), 0);
  EXPECT_FALSE(File().Open(dir / "missing", File::ReadExisting));
}

// Several writers of one file made as long as it will be, each at its own
// offset: none truncates what another wrote, the length never shrinks, and
// a gap reads as zeros.
TEST(Files, SharedWritersFillTheirPartsOfAReservedFile) {
  TempDir dir;
  const std::string path = dir / "whole.bin";
  File first, second;
  ASSERT_TRUE(first.Open(path, File::WriteShared));
  ASSERT_TRUE(first.Reserve(12));
  ASSERT_TRUE(second.Open(path, File::WriteShared));
  EXPECT_EQ(second.Size(), 12);
  ASSERT_TRUE(second.Seek(8));
  ASSERT_TRUE(second.Write("tail", 4));
  ASSERT_TRUE(first.Write("head", 4));
  EXPECT_TRUE(second.Reserve(6));  // shorter: left as it is
  EXPECT_TRUE(first.Flush());
  first.Close();
  second.Close();
  EXPECT_EQ(ReadFile(path), std::string("head\0\0\0\0tail", 12));

  File again;
  ASSERT_TRUE(again.Open(path, File::WriteShared));  // an existing file keeps its bytes
  EXPECT_EQ(again.Size(), 12);
  again.Close();
  EXPECT_EQ(ReadFile(path), std::string("head\0\0\0\0tail", 12));
}

TEST(Files, ReadOnlyAttributeAndMoveOverATarget) {
  TempDir dir;
  const std::string source = dir / "new.tmp";
  const std::string target = dir / "old.bin";
  WriteFile(source, "new contents");
  WriteFile(target, "old");
  ASSERT_TRUE(SetReadOnly(target, true));
  EXPECT_TRUE(IsReadOnly(target));
  ASSERT_TRUE(SetReadOnly(target, false));
  EXPECT_FALSE(IsReadOnly(target));

  EXPECT_TRUE(MoveReplace(source, target));
  EXPECT_FALSE(PathExists(source));
  EXPECT_EQ(ReadFile(target), "new contents");
  EXPECT_FALSE(MoveReplace(dir / "missing", target));
  EXPECT_EQ(ReadFile(target), "new contents");
}

TEST(Files, ShellMoveIsTheLastResort) {
  TempDir dir;
  WriteFile(dir / "a", "data");
  int code = -1;
  EXPECT_TRUE(ShellMove(dir / "a", dir / "b", &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir / "b"), "data");
  EXPECT_FALSE(PathExists(dir / "a"));

  // A folder at the target's name is no place for the file: the move fails
  // and the file stays where it was, not moved into the folder.
  ASSERT_TRUE(CreateDirectoryOne(dir / "folder"));
  EXPECT_FALSE(ShellMove(dir / "b", dir / "folder", &code));
  EXPECT_NE(code, 0);
  EXPECT_EQ(ReadFile(dir / "b"), "data");
  EXPECT_FALSE(PathExists(dir / "folder/b"));
  EXPECT_TRUE(IsDirectory(dir / "folder"));
}

// A device name answers on Windows as if a file stood there (Wine reports
// the archive attribute for "aux.txt" in any folder): it is neither a file
// that exists nor one with a size. Elsewhere no such file exists either.
TEST(Files, ADeviceNameIsNeverAFileThatExists) {
  TempDir dir;
  for (const char* name : {"aux.txt", "NUL", "con.cfg", "COM1", "lpt2.log"}) {
    EXPECT_FALSE(PathExists(dir / name)) << name;
    EXPECT_EQ(FileSize64(dir / name), -1) << name;
  }
  WriteFile(dir / "auxiliary.txt", "a file");
  EXPECT_TRUE(PathExists(dir / "auxiliary.txt"));
}

TEST(Files, OneLookGivesAPathsKindAndAFilesSize) {
  TempDir dir;
  WriteFile(dir / "five.bin", "abcde");
  WriteFile(dir / "empty.bin", "");
  CreateDirectoryOne(dir / "sub");
  const struct {
    std::string path;
    PathKind kind;
    int64_t size;
  } cases[] = {
      {dir / "five.bin", PathKind::File, 5},        {dir / "empty.bin", PathKind::File, 0},
      {dir / "sub", PathKind::Folder, -1},          {dir / "missing", PathKind::Missing, -1},
      {dir / "sub/missing", PathKind::Missing, -1}, {"", PathKind::Missing, -1},
  };
  for (const auto& c : cases) {
    const PathInfo info = LookAt(c.path);
    EXPECT_EQ(info.kind, c.kind) << c.path;
    EXPECT_EQ(info.size, c.size) << c.path;
  }
  // A device name is no file here either (see above).
  for (const char* name : {"aux.txt", "NUL"}) {
    EXPECT_NE(LookAt(dir / name).kind, PathKind::File) << name;
    EXPECT_EQ(LookAt(dir / name).size, -1) << name;
  }
}

TEST(Paths, DeviceNamesInEverySegment) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"aux.txt", true},     {"data\\con.cfg", true}, {"x/nul/y", true}, {"Prn", true},
      {"COM9.a.b", true},    {"lpt0", true},          {"conout$", true}, {"com\xC2\xB3", true},
      {"x/AUX  .txt", true}, {"console", false},      {"com10", false},  {"lpt\xC2\xB4", false},
      {"a.nul", false},      {"x/nul_/y", false},     {"", false},       {"aux_.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasDeviceSegment(c.name), c.device) << c.name;
}

// The file that moves is the one written through the handle: one that
// another process put at its path meanwhile is never moved into place.
TEST(Files, MoveOpenFileMovesTheOpenFileOnly) {
  TempDir dir;
  const std::string partial = dir / "f.tmp";
  const std::string target = dir / "f.bin";
  WriteFile(target, "old");
  File file;
  ASSERT_TRUE(file.Open(partial, File::WriteTruncate));
  ASSERT_TRUE(file.Write("checked", 7));
  EXPECT_TRUE(MoveOpenFile(file, partial, target));
  file.Close();
  EXPECT_EQ(ReadFile(target), "checked");
  EXPECT_FALSE(PathExists(partial));

  ASSERT_TRUE(file.Open(partial, File::WriteTruncate));
  ASSERT_TRUE(file.Write("second", 6));
  // Another writer puts its own file at the partial file's path. Windows
  // refuses that while the handle is open, which keeps the file as safe.
  WriteFile(dir / "other", "foreign");
  const bool swapped = MoveReplace(dir / "other", partial);
  if (swapped) {
    EXPECT_FALSE(MoveOpenFile(file, partial, target));
    EXPECT_EQ(ReadFile(target), "checked");
    EXPECT_EQ(ReadFile(partial), "foreign");
  } else {
    EXPECT_TRUE(MoveOpenFile(file, partial, target));
    file.Close();
    EXPECT_EQ(ReadFile(target), "second");
  }
}

TEST(FolderLock, OneClaimAtATimeUntilItsHolderLetsGo) {
  TempDir dir;
  const std::string path = dir / "download.lock";
  FolderLock first;
  EXPECT_FALSE(first.Held());
  ASSERT_EQ(first.Acquire(path), FolderLock::Result::Acquired);
  EXPECT_TRUE(first.Held());
  {
    FolderLock second;  // in the same process, as a second run would be
    EXPECT_EQ(second.Acquire(path), FolderLock::Result::Busy);
    EXPECT_FALSE(second.Held());
    FolderLock moved(std::move(first));
    EXPECT_TRUE(moved.Held());
    EXPECT_EQ(second.Acquire(path), FolderLock::Result::Busy);
  }  // the moved claim ends here
  FolderLock third;
  EXPECT_EQ(third.Acquire(path), FolderLock::Result::Acquired);
  // A lock file deleted under its holder (a clean-up tool, a player) lets
  // no second claim in: a new lock file at the name is no new claim.
  DeleteFileAt(path);
  {
    FolderLock fourth;
    EXPECT_EQ(fourth.Acquire(path), FolderLock::Result::Busy);
  }
  third.Release();
  EXPECT_FALSE(third.Held());
  EXPECT_EQ(third.Acquire(path), FolderLock::Result::Acquired);

  WriteFile(dir / "file", "a file where a folder should be");
  FolderLock nowhere;
  EXPECT_EQ(nowhere.Acquire(dir / "file/download.lock"), FolderLock::Result::Failed);
  EXPECT_FALSE(nowhere.Held());
}

TEST(Directories, CurrentAndTemporary) {
  const std::string cwd = CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_NE(cwd.back(), NativeSeparator());
  const std::string tmp = TemporaryDirectory();
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), NativeSeparator());
  EXPECT_TRUE(IsDirectory(tmp));

  TempDir dir;
  ASSERT_TRUE(SetCurrentDirectoryTo(dir.path()));
  WriteFile("here.txt", "x");
  EXPECT_TRUE(PathExists(dir / "here.txt"));
  ASSERT_TRUE(SetCurrentDirectoryTo(cwd));
}

}  // namespace
}  // namespace platform
