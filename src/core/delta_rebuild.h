// Rebuilding a changed file from what is already on disk: the blocks of the
// new file (by its block map) that its partial file already holds in place,
// those found anywhere in the older copy at its name, and only the missing
// runs fetched with single-range requests.
#pragma once

#include <cstdint>
#include <string>

#include "core/block_map.h"
#include "core/download_context.h"

namespace VodoZorezire {

// A run fetched in one request never holds more than this.
constexpr uint64_t kDeltaRunBytes = 4u << 20;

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

// Brings localPath + ".tmp" to the listed file's length with every block
// checked by its strong hash, from the partial file itself, the file at
// localPath and fetched runs. True when every block is in place (the
// whole-file check is the caller's); false, with why, when the caller should
// fetch the whole file instead (nothing of the rebuild is then kept).
bool RebuildFromBlocks(CDownloadContext* context, const FileInfo& file, const std::string& localPath, int index,
                       DeltaStats* stats, std::string* why);

}  // namespace VodoZorezire
