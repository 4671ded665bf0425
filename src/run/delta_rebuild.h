// Rebuilding a changed file from what is already on disk: the blocks of the
// new file (by its block map) that its partial file already holds in place,
// those found anywhere in older copies (the file at its name, files of the
// installed release elsewhere in the folder), and only the missing runs
// fetched with single-range requests, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "release/block_map.h"
#include "run/download_context.h"
#include "net/fetch.h"

namespace VodoZorezire {

// A run fetched in one request never holds more than this.
constexpr uint64_t kDeltaRunBytes = 4u << 20;
// Runs of one file fetched at the same time.
constexpr int kDeltaConcurrentRuns = 4;

struct DeltaStats {
  uint64_t reusedBytes = 0;   // taken from disk
  uint64_t fetchedBytes = 0;  // body bytes of the range requests
  uint64_t mapBytes = 0;      // the map's own fetch
};

// The file's map, fetched (or taken from the work folder, where a checked
// map is kept by its digest) and checked against the list's digest and the
// listed size. False, with why, when there is no sound map.
bool LoadBlockMap(CDownloadContext* context, const FileInfo& file, BlockMap* map, uint64_t* fetched, std::string* why);

// The bytes a rebuild of the file over oldPath would fetch, by its map.
bool EstimateDeltaBytes(const BlockMap& map, const std::string& oldPath, uint64_t* bytes);

// What a rebuild starts from and where it reports.
struct RebuildInput {
  const FileInfo* file = nullptr;
  std::string localPath;  // the file's name in the game folder; the rebuild writes localPath + ".tmp"
  // Files whose blocks may be taken, the likeliest first (the older copy at
  // the name, then files of the installed release elsewhere).
  std::vector<std::string> olderCopies;
  int index = 0;  // the worker's, for the log
  // Given every byte of the new file once, in file order, as it is on disk.
  BodyObserver* digest = nullptr;
};

// Brings localPath + ".tmp" to the listed file's length with every block
// checked by its strong hash, from the partial file itself, the older copies
// and fetched runs. True when every block is in place (the whole-file check
// against the digest observer is the caller's); false, with why, when the
// caller should fetch the whole file instead.
bool RebuildFromBlocks(CDownloadContext* context, const RebuildInput& input, DeltaStats* stats, std::string* why);

// Copies a whole file into partial, every byte through digest on its way;
// false when either file fails or keepGoing turns false.
bool CopyFileThrough(const std::string& from, const std::string& partial, BodyObserver* digest,
                     const std::function<bool()>& keepGoing);

}  // namespace VodoZorezire
