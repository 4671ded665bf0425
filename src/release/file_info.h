// One entry of the all-file list, also the seed file's record of the list:
// what the release says a file is.
#pragma once

#include <cstdint>
#include <string>

namespace VodoZorezire {

// One entry of the all-file list (also the seed file's list record).
struct FileInfo {
  uint64_t size = 0;
  char md5[33] = {};
  std::string name;
  // Upper-case hexadecimal SHA-256 when the list gives one: then the file is
  // checked against it instead of the MD5.
  std::string sha256;
  // The file's block map under the files' folder ("_blockmaps/HEX.map") and
  // the SHA-256 of the map's bytes, when the list gives both: then a changed
  // file can be rebuilt from an older copy. Empty otherwise.
  std::string blockMap;
  std::string blockMapSha256;
};

}  // namespace VodoZorezire
