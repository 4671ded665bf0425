// The MD5 of a transfer's body, computed as the body is written. For a large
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

#include "core/md5.h"
#include "net/fetch.h"

namespace VodoZorezire {

class BodyDigest : public BodyObserver {
 public:
  BodyDigest() = default;
  ~BodyDigest() override;
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;

  // Hash on a thread of its own from the next restart on (for large files).
  void SetPipelined(bool pipelined) { m_pipelined = pipelined; }
  void Restart() override;
  void Add(const void* data, size_t size) override;
  // The digest text as the file digest gives it: an empty body has the
  // digest of all zeros.
  std::string Hex();
  bool Empty() const { return m_size == 0; }

 private:
  void Hash();         // the hashing thread
  void EndPipeline();  // hands over the last block and waits for the thread
  void Submit(std::vector<char> block);

  CMD5 m_md5;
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
