// The parsers read files: each input goes to a file of its own first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string WriteFuzzInput(const uint8_t* data, size_t size, const char* suffix) {
  static const std::string path = "/tmp/tarvo-fuzz-" + std::to_string(getpid()) + suffix;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::string();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}
