// Staging: the source's files collected in list order, each read once
// (unless the digest cache vouches for it), digested and staged beside the
// release on its volume, on every processor; then brought into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publish/block_maps.h"
#include "publish/digest_cache.h"
#include "publish/release_publisher.h"
#include "publish/source_scan.h"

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
  std::string staged;     // where its new bytes wait to go into place; empty when it keeps its published file
  PublishedMap map;       // empty for a file too small to get one
};

// The system's message for the last failure, as the publish's errors quote it.
std::string SystemError();

// Deletes a file, or a folder with all it holds.
bool DeleteTree(const std::string& path);

// The folder where files are staged before they move into the release: on
// the release's volume, so that the move is one rename, and empty.
bool PrepareStaging(const std::string& stagingDir, std::string& error);

// Every file of the source in list order; false, naming every file that
// cannot be published, when a name cannot be installed or listed or a file
// is no regular file.
bool CollectFiles(const PublishOptions& options, SourceTree& tree, std::vector<Entry>& files, std::string& error);

// Every file digested and staged (nothing of the release changes yet); the
// first failure stops the rest and is the one reported.
bool StageFiles(const PublishOptions& options, const std::string& filesDir, const std::string& stagingDir,
                const DigestCache& cache, std::vector<Entry>& files, std::string& firstError);

// A file of the release's index (list, signature, seed) staged, gzip
// compressed when asked; and a staged file moved over its live name.
bool StageText(const std::string& staged, const std::string& bytes, bool gzip, std::string& error);
bool PlaceStaged(const std::string& staged, const std::string& path, std::string& error);

// A staged file over its published name; the source's folders under the
// release's files folder, parents first.
bool PlaceEntry(const std::string& filesDir, const Entry& entry, std::string& error);
bool PlaceFolders(const std::string& filesDir, const std::vector<std::string>& folders, std::string& error);

}  // namespace tarvo_publish
