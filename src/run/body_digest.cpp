// The digest of a transfer's body, taken as it is written.
#include "run/body_digest.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace VodoZorezire {

namespace {

// Blocks of 1 MiB are what FileSha256Hex reads and what Add hands over. With at most 8 blocks
// waiting, the pipeline holds about 10 MiB: those 8, the one being filled and the one being
// hashed.
constexpr size_t kBlock = 1 << 20;
// Blocks that may wait for the hashing thread: the memory a large file's
// digest holds at most, and how far the transfer may run ahead.
constexpr size_t kMaxWaiting = 8;

}  // namespace

// Each byte becomes two digits, high half first: 0x3c gives "3C", so a 32-byte digest gives 64
// characters.
std::string Sha256Hex(const platform::Sha256Digest& digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// A read error partway through gives an empty string, the same as a file that cannot be opened. An
// empty file gives the digest of no bytes.
std::string FileSha256Hex(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return std::string();
  platform::Sha256 sha256;
  std::vector<char> buffer(kBlock);
  for (;;) {
    const long long got = file.Read(buffer.data(), buffer.size());
    if (got < 0) return std::string();
    if (got == 0) break;
    sha256.Update(buffer.data(), static_cast<size_t>(got));
  }
  return Sha256Hex(sha256.Final());
}

BodyDigest::~BodyDigest() { EndPipeline(); }

// The earlier thread is joined before the hash state is reset, so it never updates a state being
// reset. The algorithm is fixed here, so SetSha256 changes nothing until the next Restart.
void BodyDigest::Restart() {
  EndPipeline();
  m_hashingSha256 = m_useSha256;
  if (m_hashingSha256)
    m_sha256.Reset();
  else
    m_md5.Init();
  m_size = 0;
  m_block.clear();
  if (!m_pipelined) return;
  m_ending = false;
  m_running = true;
  m_thread = std::thread([this] { Hash(); });
}

// m_size counts bytes still sitting in m_block too, so Empty is right before the last block is
// handed over.
void BodyDigest::Add(const void* data, size_t size) {
  m_size += size;
  if (!m_running) {
    Update(data, size);
    return;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // After Submit the block is a fresh vector with no capacity, so it is reserved again.
    if (m_block.capacity() < kBlock) m_block.reserve(kBlock);
    const size_t take = std::min(size, kBlock - m_block.size());
    m_block.insert(m_block.end(), p, p + take);
    p += take;
    size -= take;
    // Submit blocks while 8 blocks wait, which holds the transfer back to the hashing speed.
    if (m_block.size() == kBlock) Submit(std::move(m_block));
  }
}

// Final runs only after bytes were added, so an empty MD5 body gives 16 zero bytes, that is 32 '0'
// characters.
std::string BodyDigest::Hex() {
  EndPipeline();
  if (m_hashingSha256) return Sha256Hex(m_sha256.Final());
  unsigned char digest[16] = {};
  if (m_size > 0) m_md5.Final(digest);
  return MD5ToHexString(digest);
}

void BodyDigest::Update(const void* data, size_t size) {
  if (m_hashingSha256)
    m_sha256.Update(data, size);
  else
    m_md5.Update(data, size);
}

void BodyDigest::Submit(std::vector<char> block) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait(hold, [this] { return m_blocks.size() < kMaxWaiting; });
  m_blocks.push_back(std::move(block));
  m_block = std::vector<char>();
  m_changed.notify_all();
}

// The lock is released while a block is hashed, so Submit can queue the next block meanwhile. The
// thread returns only when ending with an empty queue, so every block queued before the end is
// hashed.
void BodyDigest::Hash() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_changed.wait(hold, [this] { return m_ending || !m_blocks.empty(); });
    if (m_blocks.empty()) return;  // ending, all hashed
    std::vector<char> block = std::move(m_blocks.front());
    m_blocks.pop_front();
    m_changed.notify_all();
    hold.unlock();
    Update(block.data(), block.size());
    hold.lock();
  }
}

// The partial last block goes in before m_ending is set, and m_ending is set under the lock, so
// the thread cannot miss either one.
void BodyDigest::EndPipeline() {
  if (!m_running) return;
  if (!m_block.empty()) Submit(std::move(m_block));
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ending = true;
  }
  m_changed.notify_all();
  m_thread.join();
  m_running = false;
}

}  // namespace VodoZorezire
