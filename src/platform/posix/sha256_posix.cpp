// SHA-256 through libcrypto.
#include <openssl/evp.h>

#include <new>

#include "platform/sha256.h"

namespace platform {

namespace {

// Fetched once for the process: handing the library its built-in name makes
// it look the algorithm up again on each start, which a verify of many small
// files paid for once per file.
const EVP_MD* Sha256Algorithm() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (fetched) return fetched;
#endif
  return EVP_sha256();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(new State) {
  if (!m_state->context) throw std::bad_alloc();
  Reset();
}

Sha256::~Sha256() = default;

void Sha256::Reset() { EVP_DigestInit_ex(m_state->context, Sha256Algorithm(), nullptr); }

void Sha256::Update(const void* data, size_t size) { EVP_DigestUpdate(m_state->context, data, size); }

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_state->context, digest.data(), &length);
  return digest;
}

}  // namespace platform
