// Files for secrets and paths resolved through links: a secret is made new,
// through no link, its owner's alone from the start; a path is known by
// where it leads.
#include "platform/private_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/real_path.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

#ifdef _WIN32
// The file's access list as a string ("D:P(A;;FA;;;S-1-5-...)").
std::string AccessList(const std::string& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return "unreadable";
  LPSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                       nullptr);
  const std::string out = text ? text : "";
  LocalFree(text);
  LocalFree(descriptor);
  return out;
}

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  GetTokenInformation(token, TokenUser, &buffer[0], size, &size);
  CloseHandle(token);
  LPSTR sid = nullptr;
  ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &sid);
  const std::string out = sid ? sid : "";
  LocalFree(sid);
  return out;
}
#endif

TEST(PrivateFile, IsMadeNewAndItsOwnersAlone) {
  TempDir dir;
  const std::string key = dir / "secret.key";
  ASSERT_EQ(WritePrivateFile(key, "secret"), NewFileResult::Written);
  EXPECT_EQ(ReadFile(key), "secret");
#ifdef _WIN32
  // The user's entry, and nothing inherited from the folder: Windows keeps
  // the protected list as given ("D:P(A;;FA;;;<user>)"); Wine, on a file
  // system without extended attributes, keeps it as the file's mode and
  // answers with the system's entry beside the user's. Nobody else either
  // way, where a plain new file in the same folder lets others read it.
  std::string entries = AccessList(key);
  for (const std::string& allowed :
       {std::string("D:P"), std::string("D:"), "(A;;FA;;;" + CurrentUserSid() + ")", std::string("(A;;FA;;;SY)")})
    for (size_t at; (at = entries.find(allowed)) != std::string::npos;) entries.erase(at, allowed.size());
  EXPECT_EQ(entries, "") << AccessList(key);
  EXPECT_NE(AccessList(key).find(CurrentUserSid()), std::string::npos) << AccessList(key);
  WriteFile(dir / "plain", "plain");
  EXPECT_NE(AccessList(dir / "plain"), AccessList(key));
#else
  struct stat st;
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
#endif
  EXPECT_EQ(WritePrivateFile(key, "other"), NewFileResult::Exists);
  EXPECT_EQ(ReadFile(key), "secret");
  EXPECT_EQ(WritePrivateFile(dir / "missing/secret.key", "x"), NewFileResult::Failed);
}

#ifndef _WIN32
// A link at the name, even one to nothing, is something there: the secret
// is never written through it to where it points.
TEST(PrivateFile, IsNeverWrittenThroughALink) {
  TempDir dir, outside;
  std::filesystem::create_symlink(outside / "stolen.key", dir / "secret.key");
  EXPECT_EQ(WritePrivateFile(dir / "secret.key", "secret"), NewFileResult::Exists);
  EXPECT_FALSE(PathExists(outside / "stolen.key"));
}

TEST(RealPath, FollowsLinksAndDots) {
  TempDir dir;
  CreateDirectoryOne(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  const std::string real = RealPath(dir / "real");
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(RealPath(dir / "link"), real);
  EXPECT_EQ(RealPath(dir / "link/."), real);
  EXPECT_EQ(RealPath(dir / "real/../link"), real);
  EXPECT_EQ(RealPath(dir / "none"), "");
}

// What a name leads to, with no wait on a pipe: a plain file through a link
// is a file; a pipe, a socket or a device is something else.
TEST(LookThrough, TellsFilesFromPipesSocketsAndDevices) {
  TempDir dir;
  WriteFile(dir / "file", "abc");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  testing_support::BindSocketAt(dir / "socket");
  std::filesystem::create_symlink(dir / "file", dir / "file-link");
  std::filesystem::create_symlink(dir / "pipe", dir / "pipe-link");
  std::filesystem::create_symlink(dir / "none", dir / "dangling");
  const struct {
    std::string path;
    PathKind kind;
  } cases[] = {
      {dir / "file", PathKind::File},  {dir / "file-link", PathKind::File},   {dir.path(), PathKind::Folder},
      {dir / "pipe", PathKind::Other}, {dir / "pipe-link", PathKind::Other},  {dir / "socket", PathKind::Other},
      {"/dev/null", PathKind::Other},  {dir / "dangling", PathKind::Missing},
  };
  for (const auto& c : cases) EXPECT_EQ(LookThrough(c.path).kind, c.kind) << c.path;
  EXPECT_EQ(LookThrough(dir / "file-link").size, 3);
}
#endif

}  // namespace
}  // namespace platform
