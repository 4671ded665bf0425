// The digest cache: the digests of the source files as the publish before
// measured them, so that an unchanged file is not read again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarvo_publish {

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

}  // namespace tarvo_publish
