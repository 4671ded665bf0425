// SHA-256 from the system's own implementation: the fastest this machine has
// (BCrypt on Windows, libcrypto elsewhere, both using the processor's SHA
// instructions where present).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts a new digest.
  void Reset();
  void Update(const void* data, size_t size);
  // The digest of everything since the last reset; the object then needs a
  // reset before the next use.
  Sha256Digest Final();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace platform
