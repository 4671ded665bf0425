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
};

bool WantsBlockMap(uint64_t fileSize);

// Writes the map built while the file was read (replacing one of that name
// in one step). False with a message.
bool StoreBlockMap(const std::string& filesDir, const std::string& fileSha256, const VodoZorezire::BlockMap& map,
                   PublishedMap& published, std::string& error);

// For a file not read this time: its map as it stands, or, when there is
// none (or it is not whole), one made from the published file.
bool KeepBlockMap(const std::string& filesDir, const std::string& publishedFile, const std::string& fileSha256,
                  PublishedMap& published, std::string& error);

}  // namespace tarvo_publish
