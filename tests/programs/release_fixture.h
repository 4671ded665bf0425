// Game folders, package archives and releases for the console program tests.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct TreeFile {
  std::string name;  // relative, '/' separators
  std::string bytes;
};

// Writes each file under dir, creating its folders.
void WriteTree(const std::string& dir, const std::vector<TreeFile>& files);
// A zip archive holding the files stored (no compression), as any archiver
// writes them.
std::string StoredZip(const std::vector<TreeFile>& items);
// The engine's digest text of some bytes: upper-case MD5, all zeros when
// there are none.
std::string DigestText(const std::string& bytes);

}  // namespace testing_support
