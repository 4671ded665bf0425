// Links in folders the program writes into: seen without being followed,
// removed without touching what they point to, and never written through.
#include "platform/links.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

#ifndef _WIN32
class Links : public ::testing::Test {
 protected:
  Links() {
    WriteFile(outside / "target.txt", "the player's own file");
    CreateDirectoryOne(outside / "folder");
    CreateDirectoryOne(dir / "real");
    std::filesystem::create_symlink(outside / "target.txt", dir / "file-link");
    std::filesystem::create_symlink(outside / "missing.txt", dir / "dangling");
    std::filesystem::create_directory_symlink(outside / "folder", dir / "real/folder-link");
  }
  TempDir dir, outside;
};

TEST_F(Links, AreSeenAndFoldersOnTheWayFound) {
  for (const char* name : {"file-link", "dangling", "real/folder-link"}) EXPECT_TRUE(IsLink(dir / name)) << name;
  for (const char* name : {"real", "missing", ""}) EXPECT_FALSE(IsLink(dir / name)) << name;
  EXPECT_FALSE(IsLink(""));

  const struct {
    const char* relative;
    std::string linked;
  } cases[] = {
      {"real/folder-link/x.bin", dir / "real/folder-link"},
      {"real\\\\folder-link\\\\deeper\\\\x.bin", dir / "real\\\\folder-link"},
      {"real//folder-link/x.bin", dir / "real//folder-link"},
      {"real/folder-link", ""},  // the item itself is no folder on its way
      {"real/x.bin", ""},
      {"file-link", ""},
      {"new/sub/x.bin", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLinkedFolder(dir.path(), c.relative), c.linked) << c.relative;
  EXPECT_EQ(FirstLinkedFolder(dir.path() + "/", "real/folder-link/x"), dir / "real/folder-link");
  // The base itself may be a link: the player chose it.
  EXPECT_EQ(FirstLinkedFolder(dir / "real/folder-link", "a/b.bin"), "");
}

TEST_F(Links, OneLookTellsALinkFromWhatItPointsTo) {
  for (const char* name : {"file-link", "dangling", "real/folder-link"}) {
    EXPECT_EQ(LookAt(dir / name).kind, PathKind::Link) << name;
    EXPECT_EQ(LookAt(dir / name).size, -1) << name;
  }
  EXPECT_EQ(LookAt(dir / "real").kind, PathKind::Folder);
  EXPECT_EQ(LookAt(outside / "target.txt").kind, PathKind::File);
}

TEST_F(Links, AreRemovedWithoutWhatTheyPointTo) {
  EXPECT_TRUE(RemoveLink(dir / "file-link"));
  EXPECT_TRUE(RemoveLink(dir / "dangling"));
  EXPECT_TRUE(RemoveLink(dir / "real/folder-link"));
  for (const char* name : {"file-link", "dangling", "real/folder-link"}) {
    EXPECT_FALSE(IsLink(dir / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
  }
  EXPECT_EQ(ReadFile(outside / "target.txt"), "the player's own file");
  EXPECT_TRUE(IsDirectory(outside / "folder"));
  EXPECT_FALSE(RemoveLink(dir / "real")) << "a folder is no link";
  EXPECT_TRUE(IsDirectory(dir / "real"));
}

TEST_F(Links, WritersNeverOpenThroughALinkReadersDo) {
  for (File::Mode mode : {File::WriteTruncate, File::WriteAppend}) {
    File file;
    EXPECT_FALSE(file.Open(dir / "file-link", mode)) << mode;
    EXPECT_FALSE(file.Open(dir / "dangling", mode)) << mode;
  }
  EXPECT_EQ(ReadFile(outside / "target.txt"), "the player's own file");
  EXPECT_FALSE(PathExists(outside / "missing.txt"));
  File reader;
  EXPECT_TRUE(reader.Open(dir / "file-link", File::ReadExisting));
}
#endif

}  // namespace
}  // namespace platform
