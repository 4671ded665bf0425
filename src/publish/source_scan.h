// What a publish reads before it writes anything: the source's files and
// folders, with what cannot go into a release (a pipe, a socket, a device,
// a link to nothing) named; and whether the source and the release folder
// overlap, judged by where they really are on disk.
#pragma once

#include <string>
#include <vector>

namespace tarvo_publish {

struct SourceTree {
  std::vector<std::string> files;    // relative, '/' separators, walk order
  std::vector<std::string> folders;  // relative, each after the folders it lies in
  std::vector<std::string> refused;  // "NAME (why)", the files that cannot be published
};

// Walks root, following folder links up to a depth no game client has
// (a link back up the tree would never end). Writes nothing. False with a
// message when a folder cannot be listed or the tree is too deep.
bool ScanSource(const std::string& root, SourceTree& tree, std::string& error);

// Why the release folder out cannot be written for the source folder src:
// one lies inside the other (or they are one), however either is named
// ("SRC/.", a link, "..", letter case where the system ignores it).
// Empty when they are apart.
std::string FolderOverlapProblem(const std::string& src, const std::string& out);

}  // namespace tarvo_publish
