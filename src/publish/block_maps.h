// The block maps of a release: one per file of 1 MiB and more, under the
// files' folder by the file's SHA-256, so an unchanged file keeps its map
// from release to release and only changed files are mapped again.
#pragma once

#include <string>

#include "release/block_map.h"

namespace tarvo_publish {

struct PublishedMap {
  std::string name;    // under the files' folder, '/' separators, as the list names it
  std::string sha256;  // of the map's bytes, upper-case hex
  std::string staged;  // where a new map waits to go into place; empty when the published one stands
};

bool WantsBlockMap(uint64_t fileSize);

// Stages the map built while the file was read at stagedPath, unless the
// same map is already published. False with a message.
bool StoreBlockMap(const std::string& filesDir, const std::string& stagedPath, const std::string& fileSha256,
                   const VodoZorezire::BlockMap& map, PublishedMap& published, std::string& error);

// For a file not read this time: its map as it stands, or, when there is
// none (or it is not whole), one made from the published file.
bool KeepBlockMap(const std::string& filesDir, const std::string& stagedPath, const std::string& publishedFile,
                  const std::string& fileSha256, PublishedMap& published, std::string& error);

// Moves a staged map over its published name (nothing when none is staged).
bool PlaceBlockMap(const std::string& filesDir, const PublishedMap& published, std::string& error);

}  // namespace tarvo_publish
