// The digest of a transfer body, inline and on a thread of its own, against
// the file digest of the same bytes.
#include "run/body_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "release/md5.h"
#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::RandomBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

// A body's digest, taken on the transfer's thread or on a thread of its own,
// equals the file digest of the same bytes, whatever the chunks; a restart
// forgets what came before it (a transfer that starts again).
TEST(BodyDigest, EqualsTheFileDigestInlineAndPipelined) {
  TempDir dir;
  const std::string bytes = RandomBytes(3 * 1048576 + 12345, 77);
  WriteFile(dir / "body", bytes);
  unsigned char expected[16];
  ASSERT_EQ(GetFileMD5((dir / "body").c_str(), expected), 1);
  for (bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "inline");
    BodyDigest digest;
    digest.SetPipelined(pipelined);
    digest.Restart();
    digest.Add("stale", 5);
    digest.Restart();
    for (size_t at = 0, chunk = 1; at < bytes.size(); at += chunk, chunk = chunk * 7 % 300007 + 1)
      digest.Add(bytes.data() + at, std::min(chunk, bytes.size() - at));
    EXPECT_EQ(digest.Hex(), MD5ToHexString(expected));
    EXPECT_FALSE(digest.Empty());
    digest.Restart();
    EXPECT_TRUE(digest.Empty());
    EXPECT_EQ(digest.Hex(), std::string(32, '0'));  // an empty body, as the file digest gives it
  }
}

}  // namespace
}  // namespace VodoZorezire
