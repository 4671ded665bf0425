// Shared by the install tests: where the committed archives are, and the two
// content generators that tests/install/fixtures/make_fixtures.py also uses,
// so that extracted files can be checked byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace install_testing {

inline std::string Fixture(const std::string& name) { return std::string(TARVO_FIXTURES_DIR) + "/" + name; }

// Compressible lines, cut at size bytes.
inline std::string Text(size_t size, int seed) {
  std::string out;
  for (int n = 0; out.size() < size; ++n)
    out += "line " + std::to_string(n) + " of text " + std::to_string(seed) +
           ": the quick brown fox jumps over the lazy dog\n";
  out.resize(size);
  return out;
}

using testing_support::RandomBytes;

// A path with '/' only, so that names using '\\' read back on every platform.
inline std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Compares file contents without printing megabytes when they differ.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at " << i;
}

}  // namespace install_testing
