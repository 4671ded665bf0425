// The release before: its live list read, and the files of neither release
// deleted.
#include "publish/release_history.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "publish/release_folder.h"
#include "release/file_info.h"
#include "release/file_list.h"
#include "support/messages.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarvo_publish {

namespace {

// Both releases' names are case-folded into one set, so a name listed by either release is kept
// even when the file on disk differs only in case. Duplicate names collapse into one entry.
std::set<std::string> FoldedNames(const ListedFiles& a, const ListedFiles& b) {
  std::set<std::string> names;
  for (const ListedFiles* files : {&a, &b})
    for (const auto& file : *files) names.insert(platform::CaseFoldedPath(file.first));
  return names;
}

// Walks one folder of the release; true when it is empty afterwards.
bool DeleteUnlistedIn(const std::string& filesDir, const std::string& relative, const std::set<std::string>& keep,
                      std::vector<std::string>& deleted, std::string& error, bool& empty) {
  // An empty relative path stands for filesDir itself.
  const std::string dir = relative.empty() ? filesDir : Join(filesDir, relative);
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, &names)) {
    error = VodoZorezire::Format(VodoZorezire::Tr("cannot list %s: %s"), dir.c_str(),
                                 platform::SystemErrorMessage(platform::LastErrorCode()).c_str());
    return false;
  }
  // left counts the entries that remain. Each deleted file and each removed subfolder lowers it by
  // one. For example, 3 entries with 2 unlisted files deleted leave 1, so the folder is not
  // reported empty and its parent keeps it.
  size_t left = names.size();
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = Join(filesDir, rel);
    bool gone = false;
    // Folders are never tested against keep: each one is walked, and it goes only when nothing is
    // left in it.
    if (platform::IsDirectory(path)) {
      bool folderEmpty = false;
      // The first error stops the whole walk. Names already pushed to deleted stay there.
      if (!DeleteUnlistedIn(filesDir, rel, keep, deleted, error, folderEmpty)) return false;
      // A folder that cannot be removed is not an error; it just stays counted in left.
      gone = folderEmpty && platform::RemoveDirectoryAt(path);
    } else if (keep.count(platform::CaseFoldedPath(rel)) == 0) {
      if (!platform::DeleteFileAt(path)) {
        error = VodoZorezire::Format(VodoZorezire::Tr("cannot delete %s: %s"), path.c_str(),
                                     platform::SystemErrorMessage(platform::LastErrorCode()).c_str());
        return false;
      }
      deleted.push_back(rel);
      gone = true;
    }
    if (gone) --left;
  }
  empty = left == 0;
  return true;
}

}  // namespace

// files is cleared first, so a false result leaves it empty. The scratch file is deleted whether
// or not the list was read. Entries without a name are skipped, and for a repeated name the last
// entry's size and MD5 win.
bool ReadLiveList(const std::string& listPath, const std::string& scratchPath, ListedFiles& files) {
  files.clear();
  if (!platform::PathExists(listPath)) return false;
  std::vector<VodoZorezire::FileInfo> listed;
  const bool read =
      VodoZorezire::InflateFileList(listPath, scratchPath) && VodoZorezire::ParseFileList(scratchPath, listed);
  platform::DeleteFileAt(scratchPath);
  if (!read) return false;
  for (const VodoZorezire::FileInfo& info : listed) {
    if (info.name.empty()) continue;
    files[info.name] = ListedFile{info.size, info.md5};
  }
  return true;
}

bool DeleteUnlisted(const std::string& filesDir, const ListedFiles& now, const ListedFiles& before,
                    std::vector<std::string>& deleted, std::string& error) {
  bool empty = false;
  // The root's emptiness is ignored, so filesDir itself is never removed.
  return DeleteUnlistedIn(filesDir, std::string(), FoldedNames(now, before), deleted, error, empty);
}

}  // namespace tarvo_publish
