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
};

}  // namespace VodoZorezire
