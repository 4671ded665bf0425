// The parsers read files: each input goes to a file of its own first. Also
// small helpers to cut one input into the several texts a reader takes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::string WriteFuzzInput(const uint8_t* data, size_t size, const char* suffix) {
  const std::string path = "/tmp/tarvo-fuzz-" + std::to_string(getpid()) + suffix;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// The input cut at each line holding only "--" (at most `parts` pieces).
inline std::vector<std::string> FuzzParts(const uint8_t* data, size_t size, size_t parts) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  size_t at = 0;
  while (pieces.size() + 1 < parts) {
    const size_t cut = text.find("\n--\n", at);
    if (cut == std::string::npos) break;
    pieces.push_back(text.substr(at, cut - at));
    at = cut + 4;
  }
  pieces.push_back(text.substr(at));
  pieces.resize(parts);
  return pieces;
}

// A property every input must keep: a broken one stops the run as a crash.
#define FUZZ_CHECK(condition)                                      \
  do {                                                             \
    if (!(condition)) {                                            \
      std::fprintf(stderr, "fuzz check failed: %s\n", #condition); \
      std::abort();                                                \
    }                                                              \
  } while (0)
