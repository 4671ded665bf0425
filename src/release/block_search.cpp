// The rolling search of an old file for the blocks of a new file's map:
// every byte offset is tried, so blocks that moved are found as well as
// blocks that stayed; a candidate counts only once its strong hash agrees.
#include <algorithm>
#include <cstring>

#include "release/block_map.h"
#include "platform/files.h"

namespace VodoZorezire {

namespace {

constexpr size_t kReadChunk = 4u << 20;
constexpr uint64_t kAskEvery = 64u << 20;
// Filter bits per block: a hash lets one in 256 offsets through to the
// sorted look-up (a binary search costs as much as a few hundred rolls).
constexpr uint64_t kFilterBitsPerBlock = 256;

// The map's whole blocks by rolling hash, behind a bit filter on the hash's
// top bits, so that the look-up at nearly every offset is one bit test.
class BlockIndex {
 public:
  explicit BlockIndex(const BlockMap& map) {
    for (size_t i = 0; i < map.blocks.size(); ++i)
      if (map.BlockLength(i) == map.blockSize) m_entries.push_back({map.blocks[i].rolling, static_cast<uint32_t>(i)});
    std::sort(m_entries.begin(), m_entries.end());
    int bits = 16;
    while (bits < 28 && (uint64_t{1} << bits) < m_entries.size() * kFilterBitsPerBlock) ++bits;
    m_shift = 64 - bits;
    m_filter.assign((size_t{1} << bits) / 64 + 1, 0);
    for (const auto& entry : m_entries) {
      const uint64_t bit = entry.first >> m_shift;
      m_filter[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
  }
  bool Empty() const { return m_entries.empty(); }
  bool MayHold(uint64_t hash) const {
    const uint64_t bit = hash >> m_shift;
    return (m_filter[bit >> 6] >> (bit & 63)) & 1;
  }
  // The blocks with this rolling hash.
  std::pair<size_t, size_t> Find(uint64_t hash) const {
    const auto first = std::lower_bound(m_entries.begin(), m_entries.end(), std::make_pair(hash, uint32_t{0}));
    auto last = first;
    while (last != m_entries.end() && last->first == hash) ++last;
    return {static_cast<size_t>(first - m_entries.begin()), static_cast<size_t>(last - m_entries.begin())};
  }
  uint32_t Block(size_t at) const { return m_entries[at].second; }

 private:
  std::vector<std::pair<uint64_t, uint32_t>> m_entries;
  std::vector<uint64_t> m_filter;
  int m_shift = 48;
};

class Search {
 public:
  Search(const BlockMap& map, std::vector<int64_t>* sources)
      : m_map(map), m_index(map), m_rolling(map.blockSize), m_sources(*sources) {
    m_sources.assign(map.blocks.size(), kBlockAbsent);
    for (size_t i = 0; i < map.blocks.size(); ++i)
      if (map.BlockLength(i) == map.blockSize) ++m_wanted;
  }

  bool Scan(platform::File& old, const std::function<bool()>& keepGoing) {
    const uint32_t window = m_map.blockSize;
    m_buffer.resize(kReadChunk + window);
    uint64_t hash = 0, nextAsk = 0;
    bool hashed = false;
    while (m_wanted > 0) {
      size_t off = static_cast<size_t>(m_at - m_start);
      if (off + window > m_length || (hashed && off + window == m_length)) {
        if (m_eof || !Refill(old)) return !m_failed;
        continue;
      }
      const uint8_t* bytes = m_buffer.data();
      if (!hashed) hash = m_rolling.Of(bytes + off, window);
      hashed = true;
      // The hot loop: roll until the filter lets a hash through or the
      // buffer ends.
      while (!m_index.MayHold(hash) && off + window < m_length) {
        hash = m_rolling.Roll(hash, bytes[off], bytes[off + window]);
        ++off;
      }
      m_at = m_start + off;
      if (m_index.MayHold(hash) && Confirm(bytes + off, hash)) {
        m_at += window;
        hashed = false;
      } else if (off + window < m_length) {
        hash = m_rolling.Roll(hash, bytes[off], bytes[off + window]);
        ++m_at;
      }
      if (m_at >= nextAsk) {
        nextAsk = m_at + kAskEvery;
        if (keepGoing && !keepGoing()) return false;
      }
    }
    return true;
  }

  // A last block shorter than the others cannot be rolled for: it is looked
  // for where it most likely is (its own offset, the old file's end, after
  // the block before it).
  void FindShortTail(platform::File& old, int64_t oldSize) {
    if (m_map.blocks.empty()) return;
    const size_t last = m_map.blocks.size() - 1;
    const uint32_t length = m_map.BlockLength(last);
    if (length == m_map.blockSize || length == 0) return;
    std::vector<int64_t> places{static_cast<int64_t>(m_map.BlockOffset(last)), oldSize - length};
    if (last > 0 && m_sources[last - 1] != kBlockAbsent) places.push_back(m_sources[last - 1] + m_map.blockSize);
    std::vector<uint8_t> bytes(length);
    for (int64_t at : places) {
      if (at < 0 || at + length > oldSize || !old.Seek(at)) continue;
      if (old.Read(bytes.data(), length) != static_cast<long long>(length)) continue;
      if (StrongHashOf(bytes.data(), length) == m_map.blocks[last].strong) {
        m_sources[last] = at;
        return;
      }
    }
  }

 private:
  // Keeps the bytes from the current offset on, reads more after them.
  bool Refill(platform::File& old) {
    const size_t keep = static_cast<size_t>(m_at - m_start);
    std::memmove(m_buffer.data(), m_buffer.data() + keep, m_length - keep);
    m_length -= keep;
    m_start = m_at;
    while (m_length < m_buffer.size()) {
      const long long got = old.Read(m_buffer.data() + m_length, m_buffer.size() - m_length);
      if (got < 0) m_failed = true;
      if (got <= 0) {
        m_eof = true;
        break;
      }
      m_length += static_cast<size_t>(got);
    }
    return !m_failed;
  }

  bool Confirm(const uint8_t* window, uint64_t hash) {
    const auto range = m_index.Find(hash);
    if (range.first == range.second) return false;
    const StrongHash strong = StrongHashOf(window, m_map.blockSize);
    bool matched = false;
    for (size_t at = range.first; at < range.second; ++at) {
      const uint32_t block = m_index.Block(at);
      if (m_map.blocks[block].strong != strong) continue;
      matched = true;
      if (m_sources[block] != kBlockAbsent) continue;
      m_sources[block] = static_cast<int64_t>(m_at);
      --m_wanted;
    }
    return matched;
  }

  const BlockMap& m_map;
  BlockIndex m_index;
  RollingHash m_rolling;
  std::vector<int64_t>& m_sources;
  size_t m_wanted = 0;
  std::vector<uint8_t> m_buffer;
  uint64_t m_start = 0;  // the old file's offset of the buffer's first byte
  size_t m_length = 0;   // bytes in the buffer
  uint64_t m_at = 0;     // the offset of the window tried next
  bool m_eof = false;
  bool m_failed = false;
};

}  // namespace

bool FindBlocks(const BlockMap& map, const std::string& oldPath, std::vector<int64_t>* sources,
                const std::function<bool()>& keepGoing) {
  Search search(map, sources);
  platform::File old;
  if (!old.Open(oldPath, platform::File::ReadExisting)) return false;
  const int64_t oldSize = old.Size();
  if (!search.Scan(old, keepGoing)) return false;
  search.FindShortTail(old, oldSize);
  return true;
}

}  // namespace VodoZorezire
