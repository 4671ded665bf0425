// Staging: the source's files collected in list order, each read once
// (unless the digest cache vouches for it), digested, and brought into the
// release through a staging folder on its volume, on every processor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publish/digest_cache.h"
#include "publish/release_publisher.h"

namespace tarvo_publish {

// One file of the source as the publish brings it into the release.
struct Entry {
  std::string relative;  // active code page, '/' separators
  uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool linked = false;
  uint64_t modified = 0;  // the source's, when it was measured
  bool hashed = false;    // read this time, not taken from the digest cache
};

// The system's message for the last failure, as the publish's errors quote it.
std::string SystemError();

// Deletes a file, or a folder with all it holds.
bool DeleteTree(const std::string& path);

// The folder where files are staged before they move into the release: on
// the release's volume, so that the move is one rename, and empty.
bool PrepareStaging(const std::string& stagingDir, std::string& error);

// Every file of the source in list order, its folders mirrored under
// filesDir; false when a name cannot be installed or listed.
bool CollectFiles(const PublishOptions& options, const std::string& filesDir, std::vector<Entry>& files,
                  std::string& error);

// Every file digested and in place under filesDir; the first failure stops
// the rest and is the one reported.
bool PublishFiles(const PublishOptions& options, const std::string& filesDir, const std::string& stagingDir,
                  const DigestCache& cache, std::vector<Entry>& files, std::string& firstError);

}  // namespace tarvo_publish
