// The system's SHA-256 (BCrypt on Windows, libcrypto elsewhere) against the
// standard's test vectors, whole and fed in pieces, and reused after a reset.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Hex(const platform::Sha256Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

TEST(Sha256, StandardVectorsWholeAndInPieces) {
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  platform::Sha256 sha256;
  for (const auto& c : cases) {
    sha256.Reset();
    sha256.Update(c.data.data(), c.data.size());
    EXPECT_EQ(Hex(sha256.Final()), c.digest) << c.data.size();
    // Uneven pieces, as a transfer's writes come.
    sha256.Reset();
    for (size_t at = 0, piece = 1; at < c.data.size(); at += piece, piece = piece * 3 % 4099 + 1)
      sha256.Update(c.data.data() + at, std::min(piece, c.data.size() - at));
    EXPECT_EQ(Hex(sha256.Final()), c.digest) << c.data.size();
  }
}

}  // namespace
