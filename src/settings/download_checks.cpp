// The checks a download folder must pass before a run starts.
#include "settings/download_checks.h"

#include "platform/directories.h"
#include "platform/disk.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unique_file.h"
#include "support/file_utils.h"

namespace VodoZorezire {

double BytesToFreeSpaceGB(uint64_t bytes) {
  // Whole megabytes, kept in 64 bits: a volume with more than 4 PiB free must
  // not wrap around to "nothing free".
  return static_cast<double>(bytes >> 20) * (1.0 / 1024);
}

double GetFreeSpaceGB(const std::string& path) {
  uint64_t bytes = 0;
  if (!platform::FreeDiskSpace(path, &bytes)) return 0;
  return BytesToFreeSpaceGB(bytes);
}

std::string GetRequiredSpaceText() { return std::to_string(kRequiredSpaceGB); }

bool IsDrivePath(const std::string& path) { return platform::IsAbsolutePath(path); }

namespace {

std::string LastErrorReason() {
  std::string text = platform::SystemErrorMessage(platform::LastErrorCode());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The run writes its log, its lock and its work files in "DL" first.
bool WorkFolderWritable(const std::string& dir, std::string* problem) {
  const std::string work = dir + platform::NativeSeparator() + "DL";
  if (!platform::IsDirectory(work) && !platform::CreateDirectoryOne(work)) {
    if (problem) *problem = platform::PathExists(work) ? work + " is a file, not a folder" : LastErrorReason();
    return false;
  }
  return CanWriteInFolder(work, problem);
}

}  // namespace

bool CanWriteInFolder(const std::string& dir, std::string* problem) {
  std::string folder = dir;
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += platform::NativeSeparator();
  const std::string probe = platform::CreateUniqueFile(folder, "wrt");
  if (probe.empty()) {
    if (problem) *problem = LastErrorReason();
    return false;
  }
  platform::DeleteFileAt(probe);
  return true;
}

DirectoryCheck CheckDownloadDirectory(const std::string& dir, bool checkSpace, double* freeGB, std::string* problem) {
  if (freeGB) *freeGB = 0;
  if (!IsDrivePath(dir)) return DirectoryCheck::NotADrivePath;
  if (!platform::IsDirectory(dir)) CreateParentDirectories(dir + platform::NativeSeparator());
  // A file of that name is no more usable than a folder that cannot be made.
  if (!platform::IsDirectory(dir)) return DirectoryCheck::CannotCreate;
  if (!WorkFolderWritable(dir, problem)) return DirectoryCheck::NotWritable;
  if (!checkSpace) return DirectoryCheck::Usable;
  const double gb = GetFreeSpaceGB(dir);
  if (freeGB) *freeGB = gb;
  return gb < kRequiredSpaceGB ? DirectoryCheck::NotEnoughSpace : DirectoryCheck::Usable;
}

std::string DirectoryCheckMessage(DirectoryCheck outcome) {
  switch (outcome) {
    case DirectoryCheck::Usable:
      return std::string();
    case DirectoryCheck::NotADrivePath:
    case DirectoryCheck::CannotCreate:
      return "下载目录不存在，请换一个下载目录！";
    case DirectoryCheck::NotEnoughSpace:
      return "磁盘空间不足，安装包最小需要" + GetRequiredSpaceText() + "GB空间，请换一个下载目录！";
    case DirectoryCheck::NotWritable:
      return "该文件夹为只读，请重新选择！";
  }
  return std::string();
}

}  // namespace VodoZorezire
