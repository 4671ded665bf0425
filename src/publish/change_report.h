// The change report: what a publish changed against the release before it
// (the program prints it).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvo_publish {

struct ListedFile {
  uint64_t size = 0;
  std::string md5;
};
// By name in the active code page, as the engine reads the list.
using ListedFiles = std::map<std::string, ListedFile>;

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

}  // namespace tarvo_publish
