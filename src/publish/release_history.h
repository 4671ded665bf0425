// What a publish knows of the release already in OUT: the files its live
// list names (clients may be downloading them right now), and the digests
// of the source files as they were measured by the publish before.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvo_publish {

// dir/relative with the native separator for the '/'s: a path in the source
// or the release.
std::string Join(const std::string& dir, const std::string& relative);

// Beside the release; read and written by tarvo-publish only.
constexpr const char* kDigestCacheName = "tarvo-publish.cache";

// A source file as the last publish found it. A file whose size and
// modification time are still these is not read again.
struct CachedDigest {
  uint64_t size = 0;
  uint64_t modified = 0;  // file time, 100-ns units
  bool linked = false;    // the release holds a hard link to the source
  std::string md5;
  std::string sha256;
};
// By name relative to the source, active code page, '/' separators.
using DigestCache = std::map<std::string, CachedDigest>;

// An empty cache when there is none or it is not ours: every file is then
// read as on a first publish.
DigestCache LoadDigestCache(const std::string& path);
bool SaveDigestCache(const std::string& path, const DigestCache& cache);

struct ListedFile {
  uint64_t size = 0;
  std::string md5;
};
// By name in the active code page, as the engine reads the list.
using ListedFiles = std::map<std::string, ListedFile>;

// The files the release's live list names. False when OUT has no list or it
// cannot be read (then nothing of an earlier release is known).
bool ReadLiveList(const std::string& listPath, const std::string& scratchPath, ListedFiles& files);

// What a publish changed against the release before it, names in the
// active code page.
struct ReleaseChanges {
  bool hadEarlierRelease = false;
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::vector<std::string> removed;  // still served until the next publish
  std::vector<std::string> hashed;   // read because new or changed in size or time
  std::vector<std::string> deleted;  // named by neither release
};

void CompareReleases(const ListedFiles& before, const ListedFiles& now, ReleaseChanges& changes);

// Deletes every file under filesDir that neither release names (what an
// earlier publish kept, or left half written) and the folders this empties.
// The names of what was deleted go to deleted.
bool DeleteUnlisted(const std::string& filesDir, const ListedFiles& now, const ListedFiles& before,
                    std::vector<std::string>& deleted, std::string& error);

}  // namespace tarvo_publish
