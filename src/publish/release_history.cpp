#include "publish/release_history.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "release/file_info.h"
#include "release/file_list.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarvo_publish {

namespace {

// Version 2 added the SHA-256: a cache of version 1 is not ours, and every
// file is read once more.
const char kCacheHeader[] = "tarvo-publish digest cache 2";

using FileCloser = int (*)(std::FILE*);

// One line: size, modification time, linked (0/1), MD5, SHA-256, name; tabs
// between them, the name last so that it may hold tabs itself.
bool ParseCacheLine(const std::string& line, std::string& name, CachedDigest& entry) {
  size_t fields[5];
  size_t at = 0;
  for (size_t& end : fields) {
    end = line.find('\t', at);
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  char* stop = nullptr;
  entry.size = std::strtoull(line.c_str(), &stop, 10);
  if (stop != line.c_str() + fields[0]) return false;
  entry.modified = std::strtoull(line.c_str() + fields[0] + 1, &stop, 10);
  if (stop != line.c_str() + fields[1]) return false;
  entry.linked = line.compare(fields[1] + 1, fields[2] - fields[1] - 1, "1") == 0;
  entry.md5 = line.substr(fields[2] + 1, fields[3] - fields[2] - 1);
  entry.sha256 = line.substr(fields[3] + 1, fields[4] - fields[3] - 1);
  name = line.substr(fields[4] + 1);
  return entry.md5.size() == 32 && entry.sha256.size() == 64 && !name.empty();
}

std::set<std::string> FoldedNames(const ListedFiles& a, const ListedFiles& b) {
  std::set<std::string> names;
  for (const ListedFiles* files : {&a, &b})
    for (const auto& file : *files) names.insert(platform::CaseFoldedPath(file.first));
  return names;
}

// Walks one folder of the release; true when it is empty afterwards.
bool DeleteUnlistedIn(const std::string& filesDir, const std::string& relative, const std::set<std::string>& keep,
                      std::vector<std::string>& deleted, std::string& error, bool& empty) {
  const std::string dir = relative.empty() ? filesDir : Join(filesDir, relative);
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, &names)) {
    error = "cannot list " + dir + ": " + platform::SystemErrorMessage(platform::LastErrorCode());
    return false;
  }
  size_t left = names.size();
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = Join(filesDir, rel);
    bool gone = false;
    if (platform::IsDirectory(path)) {
      bool folderEmpty = false;
      if (!DeleteUnlistedIn(filesDir, rel, keep, deleted, error, folderEmpty)) return false;
      gone = folderEmpty && platform::RemoveDirectoryAt(path);
    } else if (keep.count(platform::CaseFoldedPath(rel)) == 0) {
      if (!platform::DeleteFileAt(path)) {
        error = "cannot delete " + path + ": " + platform::SystemErrorMessage(platform::LastErrorCode());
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

std::string Join(const std::string& dir, const std::string& relative) {
  std::string path = dir + "/" + relative;
  // Only '/' is ours to change: on POSIX a backslash is part of a name.
  const char native = platform::NativeSeparator();
  for (char& c : path)
    if (c == '/') c = native;
  return path;
}

DigestCache LoadDigestCache(const std::string& path) {
  DigestCache cache;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return cache;
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, got);
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, kCacheHeader) != 0) return cache;
  for (size_t end; (end = text.find('\n', ++at)) != std::string::npos; at = end) {
    std::string name;
    CachedDigest entry;
    if (ParseCacheLine(text.substr(at, end - at), name, entry)) cache[name] = entry;
  }
  return cache;
}

bool SaveDigestCache(const std::string& path, const DigestCache& cache) {
  std::string text = std::string(kCacheHeader) + "\n";
  for (const auto& item : cache) {
    // A name with a line end in it would read back as two lines: such a
    // file is simply read again next time.
    if (item.first.find_first_of("\r\n") != std::string::npos) continue;
    const CachedDigest& e = item.second;
    text += std::to_string(e.size) + "\t" + std::to_string(e.modified) + "\t" + (e.linked ? "1" : "0") + "\t" + e.md5 +
            "\t" + e.sha256 + "\t" + item.first + "\n";
  }
  const std::string temp = path + ".new";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temp.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  if (std::fclose(file.release()) != 0 || !written) {
    platform::DeleteFileAt(temp);
    return false;
  }
  return platform::MoveReplace(temp, path, true);
}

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

void CompareReleases(const ListedFiles& before, const ListedFiles& now, ReleaseChanges& changes) {
  for (const auto& file : now) {
    const auto old = before.find(file.first);
    if (old == before.end())
      changes.added.push_back(file.first);
    else if (old->second.size != file.second.size || old->second.md5 != file.second.md5)
      changes.changed.push_back(file.first);
  }
  for (const auto& file : before)
    if (now.count(file.first) == 0) changes.removed.push_back(file.first);
}

bool DeleteUnlisted(const std::string& filesDir, const ListedFiles& now, const ListedFiles& before,
                    std::vector<std::string>& deleted, std::string& error) {
  bool empty = false;
  return DeleteUnlistedIn(filesDir, std::string(), FoldedNames(now, before), deleted, error, empty);
}

}  // namespace tarvo_publish
