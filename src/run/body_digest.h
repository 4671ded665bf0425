// The digest of a transfer's body (MD5, or SHA-256 for lists that give it),
// computed as the body is written. For a large
// file the hashing runs on a thread of its own, a block behind the transfer,
// so receiving and hashing overlap instead of taking turns on the transfer's
// thread (hashing alone is about as slow as a local download).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "release/md5.h"
#include "platform/sha256.h"
#include "net/fetch.h"

namespace VodoZorezire {

// Upper-case hexadecimal text of a SHA-256 digest, and of a file's (empty
// when the file cannot be read).
std::string Sha256Hex(const platform::Sha256Digest& digest);
std::string FileSha256Hex(const std::string& path);

class BodyDigest : public BodyObserver {
 public:
  BodyDigest() = default;
  ~BodyDigest() override;
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;

  // Hash on a thread of its own from the next restart on (for large files).
  void SetPipelined(bool pipelined) { m_pipelined = pipelined; }
  // SHA-256 instead of MD5 from the next restart on.
  void SetSha256(bool sha256) { m_useSha256 = sha256; }
  void Restart() override;
  void Add(const void* data, size_t size) override;
  // The digest text as the file digest gives it, upper-case hexadecimal:
  // an empty body has the MD5 of all zeros; SHA-256 is the true digest.
  std::string Hex();
  bool Empty() const { return m_size == 0; }

 private:
  void Hash();         // the hashing thread
  void EndPipeline();  // hands over the last block and waits for the thread
  void Submit(std::vector<char> block);
  void Update(const void* data, size_t size);

  CMD5 m_md5;
  platform::Sha256 m_sha256;
  bool m_useSha256 = false;
  bool m_hashingSha256 = false;  // what the digest under way uses
  uint64_t m_size = 0;
  bool m_pipelined = false;
  bool m_running = false;
  std::vector<char> m_block;  // being filled by Add
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::vector<char>> m_blocks;  // full blocks waiting to be hashed
  bool m_ending = false;
  std::thread m_thread;
};

}  // namespace VodoZorezire
