// What a maker learns after a publish: the release number OUT last
// published (so that a lower one is not published by a slip), and whether
// the servers that are to serve OUT serve what this publish wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_publish {

// The release number in the signature of the list OUT holds; 0 when OUT
// holds no signed list.
uint64_t LastPublishedRelease(const std::string& outputDir);

struct ServerCheck {
  std::string base;
  bool serves = false;
  std::string problem;  // in the run's language; empty when it serves the release
};

// Fetches the seed, the list and (when there is one) its signature from each
// base URL and compares them with OUT's bytes; scratchDir takes what arrives.
std::vector<ServerCheck> CheckServers(const std::string& outputDir, const std::vector<std::string>& bases,
                                      const std::string& scratchDir);

}  // namespace tarvo_publish
