// Block maps: a file cut into fixed blocks, each named by a 64-bit rolling
// hash and a 128-bit strong hash, so that a downloader can find the blocks
// of a new file in an older copy (shifted or not) and fetch only the rest.
// The publisher writes one beside every large file; reader and writer of
// the binary form live here together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VodoZorezire {

constexpr uint32_t kBlockMapBlockSize = 64 * 1024;
// Files from this size on get a map by default.
constexpr uint64_t kBlockMapMinFileSize = 1u << 20;
// Where the publisher puts maps, under the files' folder (so every mirror
// that copies the files copies them too); no game file may lie under it.
constexpr const char* kBlockMapFolder = "_blockmaps";

// splitmix64: a fixed, well-spread value for each byte; a table the
// compiler sees, so that the roll at every byte offset stays a few
// instructions.
constexpr std::array<uint64_t, 256> MakeRollingSpreadTable() {
  std::array<uint64_t, 256> table{};
  uint64_t x = 0x7A72766F42534D31ull;
  for (size_t i = 0; i < table.size(); ++i) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    table[i] = z ^ (z >> 31);
  }
  return table;
}
inline constexpr std::array<uint64_t, 256> kRollingSpread = MakeRollingSpreadTable();

// The polynomial rolling hash (mod 2^64, each byte first spread through a
// fixed table): unlike a sum of 16-bit halves it stays well spread on
// uniform data and at block sizes that are multiples of 65536.
class RollingHash {
 public:
  explicit RollingHash(uint32_t window);
  uint64_t Of(const uint8_t* data, size_t size) const;
  // The hash of the window one byte on: out leaves it, in joins it.
  uint64_t Roll(uint64_t hash, uint8_t out, uint8_t in) const {
    return hash * kBase + Spread(in) - Spread(out) * m_outFactor;
  }
  static uint64_t Spread(uint8_t byte) { return kRollingSpread[byte]; }

 private:
  static constexpr uint64_t kBase = 0x100000001B3ull * 2 + 1;
  uint64_t m_outFactor = 1;  // kBase to the power of the window
};

struct StrongHash {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const StrongHash& other) const { return high == other.high && low == other.low; }
  bool operator!=(const StrongHash& other) const { return !(*this == other); }
};
StrongHash StrongHashOf(const void* data, size_t size);

struct BlockHashes {
  uint64_t rolling = 0;
  StrongHash strong;
};

struct BlockMap {
  uint64_t fileSize = 0;
  uint32_t blockSize = kBlockMapBlockSize;
  std::vector<BlockHashes> blocks;

  uint64_t BlockOffset(size_t index) const { return static_cast<uint64_t>(index) * blockSize; }
  uint32_t BlockLength(size_t index) const;
};

// The map's bytes: header (magic, version, hash ids, block size, file size,
// block count), then 24 bytes a block, little-endian.
std::string SerializeBlockMap(const BlockMap& map);
// False with a reason for anything that is not a whole map of ours: other
// magic, version or hash ids, a block size out of range, a block count
// that does not fit the file size, bytes missing or left over.
bool ParseBlockMap(const std::string& bytes, BlockMap* map, std::string* error);
bool ReadBlockMapFile(const std::string& path, BlockMap* map, std::string* error);

// Builds a map from a file's bytes as they stream past (the publisher's
// single read of a changed file).
class BlockMapBuilder {
 public:
  explicit BlockMapBuilder(uint32_t blockSize = kBlockMapBlockSize);
  void Add(const void* data, size_t size);
  BlockMap Finish();

 private:
  void CloseBlock();
  BlockMap m_map;
  RollingHash m_rolling;
  std::vector<uint8_t> m_block;
};

// The map of a file on disk; false when it cannot be read.
bool MapFile(const std::string& path, BlockMap* map, uint32_t blockSize = kBlockMapBlockSize);

// For each block of the map, where an identical block starts in the old
// file, or -1. The old file is read once, rolling over every byte offset;
// each candidate is confirmed by its strong hash. keepGoing is asked now
// and then; false stops the scan (and the answer is false).
constexpr int64_t kBlockAbsent = -1;
bool FindBlocks(const BlockMap& map, const std::string& oldPath, std::vector<int64_t>* sources,
                const std::function<bool()>& keepGoing = nullptr);

// The bytes of the blocks no source holds.
uint64_t MissingBytes(const BlockMap& map, const std::vector<int64_t>& sources);

}  // namespace VodoZorezire
