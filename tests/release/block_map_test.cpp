// Block maps: the binary form read back as written, refusals of what is not
// a map, and the rolling search finding blocks that stayed, moved or went.
#include "release/block_map.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace VodoZorezire {
namespace {

using testing_support::RandomBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr uint32_t kBlock = kBlockMapBlockSize;

BlockMap MapOf(const std::string& bytes) {
  BlockMapBuilder builder;
  // Uneven pieces: the builder must not care how the stream is cut.
  for (size_t at = 0; at < bytes.size();) {
    // From at = 0 the pieces run 1000, 2000, 4000 and 8000 bytes, roughly doubling until at %
    // 70001 wraps, with the last one clipped to what is left.
    const size_t take = std::min<size_t>(bytes.size() - at, 1000 + at % 70001);
    builder.Add(bytes.data() + at, take);
    at += take;
  }
  return builder.Finish();
}

TEST(BlockMap, RoundTripsAndMatchesTheFileOnDisk) {
  TempDir dir;
  const std::string bytes = RandomBytes(3 * kBlock + 123, 7);
  WriteFile(dir / "f", bytes);
  const BlockMap built = MapOf(bytes);
  BlockMap mapped;
  ASSERT_TRUE(MapFile(dir / "f", &mapped));
  // Three whole blocks and 123 bytes make four entries, the last one 123 bytes long.
  ASSERT_EQ(built.blocks.size(), 4u);
  EXPECT_EQ(built.BlockLength(3), 123u);
  EXPECT_EQ(SerializeBlockMap(built), SerializeBlockMap(mapped));
  BlockMap read;
  std::string error;
  const std::string serialized = SerializeBlockMap(built);
  // The serialized form is a 28-byte header plus 24 bytes for each of the four blocks, 124 bytes
  // in all.
  EXPECT_EQ(serialized.size(), 28u + 4 * 24);
  ASSERT_TRUE(ParseBlockMap(serialized, &read, &error)) << error;
  EXPECT_EQ(read.fileSize, bytes.size());
  EXPECT_EQ(read.blockSize, kBlock);
  EXPECT_EQ(SerializeBlockMap(read), serialized);
  // The rolling hash of a block is the rolled hash of the window there.
  RollingHash rolling(kBlock);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  uint64_t hash = rolling.Of(data + 5, kBlock);
  // Each roll drops data[at] and takes in data[at + kBlock]. After kBlock - 5 rolls from the
  // window at offset 5, the window starts at kBlock, which is block 1, so the result must equal
  // that block's stored hash.
  for (size_t at = 5; at < kBlock; ++at) hash = rolling.Roll(hash, data[at], data[at + kBlock]);
  EXPECT_EQ(hash, built.blocks[1].rolling);
}

TEST(BlockMap, RefusesWhatIsNotAWholeMap) {
  const std::string good = SerializeBlockMap(MapOf(RandomBytes(2 * kBlock, 3)));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each copy changes one header byte at the offset its case names: 4 for the version, 7 for the
  // strong hash, 10 for the block size and 20 for the block count, which then no longer fits two
  // blocks.
  std::string badVersion = good, badHash = good, badBlock = good, badCount = good;
  badVersion[4] = 9;
  badHash[7] = 2;
  badBlock[10] = 0x7F;  // 8 GiB blocks
  badCount[20] = 3;
  const Case cases[] = {{"empty", ""},
                        {"other magic", "XXXX" + good.substr(4)},
                        {"other version", badVersion},
                        {"unknown strong hash", badHash},
                        {"block size out of range", badBlock},
                        {"count not fitting the size", badCount},
                        {"cut short", good.substr(0, good.size() - 1)},
                        {"bytes left over", good + "x"}};
  for (const Case& c : cases) {
    BlockMap map;
    std::string error;
    EXPECT_FALSE(ParseBlockMap(c.bytes, &map, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(BlockMap, UniformDataGivesDistinctRollingHashes) {
  // A sum of 16-bit halves gives every constant block of 64 KiB the same
  // weak hash; each byte value's block must differ here.
  std::vector<uint64_t> hashes;
  for (int value = 0; value < 256; ++value)
    hashes.push_back(MapOf(std::string(kBlock, static_cast<char>(value))).blocks[0].rolling);
  std::sort(hashes.begin(), hashes.end());
  // After sorting, unique returns end() only when no two neighbours are equal, that is, when all
  // 256 hashes differ.
  EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

// The old file's blocks as the search finds them for the new file.
std::vector<int64_t> Search(const std::string& newBytes, const std::string& oldBytes) {
  TempDir dir;
  WriteFile(dir / "old", oldBytes);
  std::vector<int64_t> sources;
  // FindBlocks fills sources with one entry per block of the new map: the offset in the old file
  // where that block's bytes were found, or kBlockAbsent.
  EXPECT_TRUE(FindBlocks(MapOf(newBytes), dir / "old", &sources));
  // Every block found must really be there.
  const BlockMap map = MapOf(newBytes);
  for (size_t i = 0; i < sources.size(); ++i) {
    // Any entry that is not absent must point at bytes equal to the new block, a short last block
    // included.
    if (sources[i] == kBlockAbsent) continue;
    EXPECT_EQ(oldBytes.substr(static_cast<size_t>(sources[i]), map.BlockLength(i)),
              newBytes.substr(map.BlockOffset(i), map.BlockLength(i)))
        << "block " << i;
  }
  return sources;
}

TEST(BlockMap, SearchFindsBlocksThatStayedMovedOrWent) {
  const std::string old = RandomBytes(40 * kBlock + 777, 11);
  struct Case {
    const char* what;
    std::string now;
    uint64_t mostMissing;
  };
  std::string inPlace = old;
  inPlace.replace(10 * kBlock + 5, 100, RandomBytes(100, 1));
  // Bounds are in bytes. The deletion leaves new block 5 mixing bytes from both sides of the cut.
  // Appending after the 777-byte tail makes new blocks 40 to 43 unknown, which is 3 * kBlock + 777
  // bytes, under the 4 * kBlock allowed.
  const Case cases[] = {
      {"unchanged", old, 0},
      {"changed in place", inPlace, kBlock},
      {"inserted near the start", old.substr(0, 1000) + RandomBytes(333333, 2) + old.substr(1000), 7 * kBlock},
      {"deleted", old.substr(0, 5 * kBlock + 9) + old.substr(9 * kBlock), 2 * kBlock},
      {"appended", old + RandomBytes(3 * kBlock, 4), 4 * kBlock},
      {"truncated", old.substr(0, 20 * kBlock + 17), kBlock},
      {"nothing in common", RandomBytes(5 * kBlock, 5), 5 * kBlock},
  };
  for (const Case& c : cases) {
    const std::vector<int64_t> sources = Search(c.now, old);
    const uint64_t missing = MissingBytes(MapOf(c.now), sources);
    EXPECT_LE(missing, c.mostMissing) << c.what;
    if (c.mostMissing == 0) {
      EXPECT_EQ(missing, 0u) << c.what;
    }
  }
}

TEST(BlockMap, SearchOfAnOldFileShorterThanABlock) {
  const std::string now = RandomBytes(kBlock + 10, 6);
  // The old file is the new one's last 10 bytes, so block 1 is found at offset 0 and block 0,
  // longer than the old file, is not. Against an empty old file neither is found, yet the search
  // still succeeds.
  EXPECT_EQ(Search(now, now.substr(kBlock)), (std::vector<int64_t>{kBlockAbsent, 0}));
  EXPECT_EQ(Search(now, ""), (std::vector<int64_t>{kBlockAbsent, kBlockAbsent}));
}

TEST(BlockMap, SearchStopsWhenAsked) {
  TempDir dir;
  const std::string old = RandomBytes(200 * kBlock, 9);
  WriteFile(dir / "old", old);
  std::vector<int64_t> sources;
  // A callback returning false stops the search and makes FindBlocks return false.
  EXPECT_FALSE(FindBlocks(MapOf(RandomBytes(3 * kBlock, 8)), dir / "old", &sources, [] { return false; }));
  // An old file that does not exist is a failure, unlike an empty one, which gives every block
  // absent.
  EXPECT_FALSE(FindBlocks(MapOf(old), dir / "missing", &sources));
}

}  // namespace
}  // namespace VodoZorezire
