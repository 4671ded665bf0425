// Block maps: hashing, the binary form, and the rolling search of an old
// file for a new file's blocks.
#include "release/block_map.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/files.h"

namespace VodoZorezire {

namespace {

constexpr char kMagic[4] = {'T', 'V', 'B', 'M'};
constexpr uint16_t kVersion = 1;
constexpr uint8_t kRollingPolynomial64 = 1;
constexpr uint8_t kStrongXxh3_128 = 1;
// 28 bytes: magic, version, the two hash ids, block size, file size and block count, in the order
// SerializeBlockMap writes them and ParseBlockMap reads them at offsets 4, 6, 7, 8, 12 and 20.
constexpr size_t kHeaderSize = 4 + 2 + 1 + 1 + 4 + 8 + 8;
// Per block: the rolling hash, then the strong hash's high and low halves, eight bytes each.
constexpr size_t kEntrySize = 24;
// The block sizes ParseBlockMap accepts, 4 KiB up to 16 MiB; the builder does not check its own
// size against them.
constexpr uint32_t kMinBlockSize = 4096;
constexpr uint32_t kMaxBlockSize = 16u << 20;

// Least significant byte first, the form GetLE reads back.
void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The caller keeps at + bytes within in; ParseBlockMap does so by checking the length before it
// reads.
uint64_t GetLE(const std::string& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// m_outFactor becomes kBase to the power of window, mod 2^64: the weight the leaving byte carries
// when Roll subtracts it.
RollingHash::RollingHash(uint32_t window) {
  for (uint32_t i = 0; i < window; ++i) m_outFactor *= kBase;
}

// Horner's rule, so the first byte carries the highest power: for bytes a, b, c the hash is
// S(a)*B^2 + S(b)*B + S(c), which is what Roll keeps as the window moves.
uint64_t RollingHash::Of(const uint8_t* data, size_t size) const {
  uint64_t hash = 0;
  for (size_t i = 0; i < size; ++i) hash = hash * kBase + Spread(data[i]);
  return hash;
}

StrongHash StrongHashOf(const void* data, size_t size) {
  const XXH128_hash_t h = XXH3_128bits(data, size);
  StrongHash strong;
  strong.high = h.high64;
  strong.low = h.low64;
  return strong;
}

uint32_t BlockMap::BlockLength(size_t index) const {
  const uint64_t offset = BlockOffset(index);
  // Only the last block can be short: a fileSize of 100000 with 65536-byte blocks gives block 1 a
  // length of 34464.
  if (offset >= fileSize) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(blockSize, fileSize - offset));
}

std::string SerializeBlockMap(const BlockMap& map) {
  std::string out(kMagic, sizeof kMagic);
  out.reserve(kHeaderSize + map.blocks.size() * kEntrySize);
  PutLE(out, kVersion, 2);
  PutLE(out, kRollingPolynomial64, 1);
  PutLE(out, kStrongXxh3_128, 1);
  PutLE(out, map.blockSize, 4);
  PutLE(out, map.fileSize, 8);
  PutLE(out, map.blocks.size(), 8);
  for (const BlockHashes& block : map.blocks) {
    PutLE(out, block.rolling, 8);
    PutLE(out, block.strong.high, 8);
    PutLE(out, block.strong.low, 8);
  }
  return out;
}

bool ParseBlockMap(const std::string& bytes, BlockMap* map, std::string* error) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return Fail(error, "not a block map");
  if (GetLE(bytes, 4, 2) != kVersion) return Fail(error, "block map of another version");
  if (GetLE(bytes, 6, 1) != kRollingPolynomial64 || GetLE(bytes, 7, 1) != kStrongXxh3_128)
    return Fail(error, "block map with unknown hashes");
  const uint64_t blockSize = GetLE(bytes, 8, 4);
  if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize) return Fail(error, "block map with a bad block size");
  const uint64_t fileSize = GetLE(bytes, 12, 8);
  const uint64_t count = GetLE(bytes, 20, 8);
  // Ceiling division must match exactly, so an empty file has zero blocks and 65537 bytes at 65536
  // need two.
  if (count != (fileSize + blockSize - 1) / blockSize) return Fail(error, "block map whose blocks do not fit its file");
  // The quotient check alone would let up to 23 stray bytes through; the remainder check refuses
  // them.
  if ((bytes.size() - kHeaderSize) / kEntrySize != count || (bytes.size() - kHeaderSize) % kEntrySize != 0)
    return Fail(error, "block map of the wrong length");
  map->fileSize = fileSize;
  map->blockSize = static_cast<uint32_t>(blockSize);
  map->blocks.resize(static_cast<size_t>(count));
  size_t at = kHeaderSize;
  for (BlockHashes& block : map->blocks) {
    block.rolling = GetLE(bytes, at, 8);
    block.strong.high = GetLE(bytes, at + 8, 8);
    block.strong.low = GetLE(bytes, at + 16, 8);
    at += kEntrySize;
  }
  return true;
}

bool ReadBlockMapFile(const std::string& path, BlockMap* map, std::string* error) {
  platform::File file;
  const int64_t size = platform::FileSize64(path);
  // Far above the map of any real file (a 64 GiB file's is 24 MiB).
  if (size < 0 || size > (int64_t{256} << 20) || !file.Open(path, platform::File::ReadExisting))
    return Fail(error, "block map cannot be read");
  // The size is at most 256 MiB here, so the cast to size_t cannot truncate.
  std::string bytes(static_cast<size_t>(size), '\0');
  if (file.Read(&bytes[0], bytes.size()) != size) return Fail(error, "block map cannot be read");
  return ParseBlockMap(bytes, map, error);
}

// The rolling window equals the block size, so a whole block's hash here equals what the search's
// rolls produce at a matching offset.
BlockMapBuilder::BlockMapBuilder(uint32_t blockSize) : m_rolling(blockSize) {
  m_map.blockSize = blockSize;
  m_block.reserve(blockSize);
}

void BlockMapBuilder::CloseBlock() {
  BlockHashes hashes;
  // A short last block is hashed over its own length; the search does not roll for it and finds it
  // by strong hash alone.
  hashes.rolling = m_rolling.Of(m_block.data(), m_block.size());
  hashes.strong = StrongHashOf(m_block.data(), m_block.size());
  m_map.blocks.push_back(hashes);
  m_block.clear();
}

void BlockMapBuilder::Add(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_map.fileSize += size;
  while (size > 0) {
    // Takes only what fits in the current block, so one chunk that spans several blocks closes
    // each in turn.
    const size_t take = std::min<size_t>(size, m_map.blockSize - m_block.size());
    m_block.insert(m_block.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    if (m_block.size() == m_map.blockSize) CloseBlock();
  }
}

BlockMap BlockMapBuilder::Finish() {
  if (!m_block.empty()) CloseBlock();
  BlockMap done = std::move(m_map);
  // Resetting while keeping the block size lets the same builder map another file.
  m_map = BlockMap();
  m_map.blockSize = done.blockSize;
  return done;
}

bool MapFile(const std::string& path, BlockMap* map, uint32_t blockSize) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return false;
  BlockMapBuilder builder(blockSize);
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const long long got = file.Read(buffer.data(), buffer.size());
    // On a read error *map is left as it was.
    if (got < 0) return false;
    if (got == 0) break;
    builder.Add(buffer.data(), static_cast<size_t>(got));
  }
  *map = builder.Finish();
  return true;
}

uint64_t MissingBytes(const BlockMap& map, const std::vector<int64_t>& sources) {
  uint64_t missing = 0;
  for (size_t i = 0; i < map.blocks.size(); ++i)
    if (i >= sources.size() || sources[i] == kBlockAbsent) missing += map.BlockLength(i);
  return missing;
}

}  // namespace VodoZorezire
