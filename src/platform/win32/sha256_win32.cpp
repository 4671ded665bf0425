// SHA-256 through BCrypt.
#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>

#include <new>

#include "platform/sha256.h"

namespace platform {

namespace {

// One provider for the process: opening it is the costly part.
BCRYPT_ALG_HANDLE Provider() {
  // A function-local static is initialised once, even across threads. A failed open is cached as a
  // null handle, so every later constructor throws.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() { Close(); }
  void Close() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
  }
};

Sha256::Sha256() : m_state(new State) {
  if (!Provider()) throw std::bad_alloc();
  Reset();
}

Sha256::~Sha256() = default;

void Sha256::Reset() {
  m_state->Close();
  // BCrypt reports failure as a negative status. Reset starts a fresh hash, and Final's closing of
  // the old one makes Reset the way to hash again.
  if (BCryptCreateHash(Provider(), &m_state->hash, nullptr, 0, nullptr, 0, 0) < 0) throw std::bad_alloc();
}

void Sha256::Update(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // BCrypt takes 32-bit lengths.
  while (size > 0) {
    // Splits into parts of at most 1 GiB: 3 GiB goes in as three calls of 0x40000000 bytes.
    const ULONG part = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    BCryptHashData(m_state->hash, const_cast<PUCHAR>(p), part, 0);
    p += part;
    size -= part;
  }
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  // Finishing spends the hash object. It is closed here, and Update before the next Reset has no
  // hash to feed.
  BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  m_state->Close();
  return digest;
}

}  // namespace platform
