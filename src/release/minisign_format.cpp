// minisign's key and signature files read and written, signing and
// checking with libsodium.
#include "release/minisign_format.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace VodoZorezire {

namespace {

// Public key: the algorithm bytes "Ed", the 8-byte key id, then the 32-byte Ed25519 key.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
// Signature: the algorithm bytes ("Ed" or "ED"), the 8-byte key id, then the 64-byte signature.
constexpr size_t kSignatureBytes = 2 + 8 + 64;
// Algorithm, KDF algorithm, checksum algorithm, KDF salt, ops and memory
// limits, then key id, secret key and checksum.
constexpr size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// 2+2+2+32+8+8 = 54: the key id starts at byte 54, the 64-byte secret key at 62 and the 32-byte
// checksum at 126, for 158 bytes in all.
constexpr size_t kSecretKeyIdOffset = 2 + 2 + 2 + 32 + 8 + 8;
// A comment line may not be longer than minisign's own limit.
constexpr size_t kMaxCommentBytes = 1024;
constexpr const char* kUntrusted = "untrusted comment: ";
constexpr const char* kTrusted = "trusted comment: ";

// Called before each libsodium use. sodium_init also returns a non-negative value when the library
// is already started, so repeated calls pass.
void EnsureSodium() {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library failed to start");
}

// Splits on '\n' and drops one trailing '\r', so CRLF files read the same. "a\r\n\nb\n" gives "a",
// "", "b"; a final newline adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The output is sized to the input length, which is more than any decode needs. A decode that
// stops before the end of the line is refused, and so is one that yields any count other than
// expected.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out, size_t expected) {
  EnsureSodium();
  out.assign(text.size(), 0);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  if (end != text.data() + text.size() || length != expected) return false;
  out.resize(length);
  return true;
}

// The encoded length includes a terminating NUL; cutting at strlen drops it from the string.
std::string EncodeBase64(const uint8_t* data, size_t size) {
  EnsureSodium();
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(&text[0], text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool Fail(std::string* problem, const char* text) {
  if (problem) *problem = text;
  return false;
}

// The base64 line of a key or signature file: after the untrusted comment
// when there is one.
bool PayloadLine(const std::vector<std::string>& lines, size_t& index) {
  // Skips leading blank lines, then one untrusted comment line if present, so a bare base64 line
  // also works. index is left on the payload, and ParseSignature reads the two lines after it.
  index = 0;
  while (index < lines.size() && lines[index].empty()) ++index;
  if (index < lines.size() && StartsWith(lines[index], kUntrusted)) ++index;
  return index < lines.size() && !lines[index].empty();
}

// Unkeyed BLAKE2b with a 32-byte output over the 2 signature-algorithm bytes at the start of the
// key blob, the key id and the 64-byte secret key. ParseSecretKey and FormatSecretKey both use it,
// so a written key passes the check when it is read back.
std::array<uint8_t, 32> SecretKeyChecksum(const uint8_t* algorithm, const KeyId& id, const uint8_t* secret) {
  std::array<uint8_t, 32> sum{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sum.size());
  crypto_generichash_update(&state, algorithm, 2);
  crypto_generichash_update(&state, id.data(), id.size());
  crypto_generichash_update(&state, secret, 64);
  crypto_generichash_final(&state, sum.data(), sum.size());
  return sum;
}

// crypto_generichash_BYTES_MAX is 64, so this is unkeyed BLAKE2b-512: the prehash of "ED"
// signatures.
std::array<uint8_t, crypto_generichash_BYTES_MAX> Blake2b512(const std::string& data) {
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr,
                     0);
  return digest;
}

// What the global signature covers: the data signature, then the trusted
// comment's text.
std::string GlobalMessage(const std::array<uint8_t, 64>& signature, const std::string& comment) {
  // The 64 raw signature bytes followed by the comment text, without its "trusted comment: "
  // prefix or a newline. Signing and checking must build this identically.
  return std::string(reinterpret_cast<const char*>(signature.data()), signature.size()) + comment;
}

bool VerifyDetached(const uint8_t* signature, const uint8_t* message, size_t size, const uint8_t* key) {
  return crypto_sign_verify_detached(signature, message, size, key) == 0;
}

}  // namespace

// Bytes are printed last to first: id bytes 01 02 ... 08 give "0807060504030201". Each snprintf's
// NUL is overwritten by the next pair, and the 17th byte ends the string.
std::string KeyIdText(const KeyId& id) {
  // minisign shows the id as a little-endian number.
  char text[17] = {};
  for (size_t i = 0; i < id.size(); ++i) std::snprintf(text + 2 * i, 3, "%02X", id[id.size() - 1 - i]);
  return text;
}

bool ParsePublicKey(const std::string& text, MinisignPublicKey& key, std::string* problem) {
  const std::vector<std::string> lines = Lines(text);
  size_t index = 0;
  std::vector<uint8_t> bytes;
  if (!PayloadLine(lines, index) || !DecodeBase64(lines[index], bytes, kPublicKeyBytes))
    return Fail(problem, "not a minisign public key");
  // The 42-byte size was already checked by DecodeBase64, so the indexes below stay in range.
  if (bytes[0] != 'E' || bytes[1] != 'd') return Fail(problem, "not an Ed25519 public key");
  std::memcpy(key.keyId.data(), &bytes[2], key.keyId.size());
  std::memcpy(key.key.data(), &bytes[10], key.key.size());
  return true;
}

bool ParseSecretKey(const std::string& text, MinisignSecretKey& key, std::string* problem) {
  const std::vector<std::string> lines = Lines(text);
  size_t index = 0;
  std::vector<uint8_t> bytes;
  if (!PayloadLine(lines, index) || !DecodeBase64(lines[index], bytes, kSecretKeyBytes))
    return Fail(problem, "not a minisign secret key");
  // Bytes 0-1 are the signature algorithm, 2-3 the KDF algorithm and 4-5 the checksum algorithm
  // "B2".
  if (bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2')
    return Fail(problem, "not an Ed25519 secret key");
  // A non-zero KDF algorithm means the secret is encrypted; only unencrypted keys are read.
  if (bytes[2] != 0 || bytes[3] != 0)
    return Fail(problem, "the secret key is encrypted; make an unencrypted one (minisign -G -W)");
  // key is filled before the checksum is tested, so it holds the parsed values even when false is
  // returned.
  const uint8_t* keyNum = &bytes[kSecretKeyIdOffset];
  std::memcpy(key.keyId.data(), keyNum, key.keyId.size());
  std::memcpy(key.key.data(), keyNum + 8, key.key.size());
  // Some versions of the tool leave the checksum of an unencrypted key zero.
  const uint8_t* checksum = keyNum + 8 + 64;
  static const std::array<uint8_t, 32> kZero{};
  if (std::memcmp(checksum, kZero.data(), kZero.size()) != 0 &&
      SecretKeyChecksum(bytes.data(), key.keyId, key.key.data()) !=
          *reinterpret_cast<const std::array<uint8_t, 32>*>(checksum))
    return Fail(problem, "the secret key's checksum does not match");
  return true;
}

bool ParseSignature(const std::string& text, MinisignSignature& signature, std::string* problem) {
  const std::vector<std::string> lines = Lines(text);
  size_t index = 0;
  std::vector<uint8_t> bytes;
  if (!PayloadLine(lines, index) || !DecodeBase64(lines[index], bytes, kSignatureBytes))
    return Fail(problem, "not a minisign signature");
  // "ED" marks a signature over the BLAKE2b-512 digest and "Ed" one over the data itself;
  // VerifySignature picks the message from prehashed.
  if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) return Fail(problem, "not an Ed25519 signature");
  signature.prehashed = bytes[1] == 'D';
  std::memcpy(signature.keyId.data(), &bytes[2], signature.keyId.size());
  std::memcpy(signature.signature.data(), &bytes[10], signature.signature.size());
  // The trusted comment must be the very next line after the payload and the global signature the
  // one after it; nothing may lie between. Fields set above stay set when this fails.
  if (index + 2 >= lines.size() || !StartsWith(lines[index + 1], kTrusted))
    return Fail(problem, "the signature has no trusted comment");
  signature.trustedComment = lines[index + 1].substr(std::strlen(kTrusted));
  if (signature.trustedComment.size() > kMaxCommentBytes) return Fail(problem, "the trusted comment is too long");
  // bytes is reused here; on success it holds exactly the 64 bytes copied next.
  if (!DecodeBase64(lines[index + 2], bytes, signature.globalSignature.size()))
    return Fail(problem, "the signature's global signature is malformed");
  std::memcpy(signature.globalSignature.data(), bytes.data(), bytes.size());
  return true;
}

std::string FormatPublicKey(const MinisignPublicKey& key) {
  uint8_t bytes[kPublicKeyBytes] = {'E', 'd'};
  std::memcpy(bytes + 2, key.keyId.data(), key.keyId.size());
  std::memcpy(bytes + 10, key.key.data(), key.key.size());
  // Two lines: an untrusted comment with the key id, then the base64 of the 42 bytes.
  return "untrusted comment: minisign public key " + KeyIdText(key.keyId) + "\n" + EncodeBase64(bytes, sizeof bytes) +
         "\n";
}

// Bytes 2-3 (KDF algorithm), the salt and the limits stay zero, which is what ParseSecretKey takes
// as unencrypted.
std::string FormatSecretKey(const MinisignSecretKey& key) {
  // Unencrypted: no KDF, zero salt and limits.
  std::vector<uint8_t> bytes(kSecretKeyBytes, 0);
  bytes[0] = 'E';
  bytes[1] = 'd';
  bytes[4] = 'B';
  bytes[5] = '2';
  uint8_t* keyNum = &bytes[kSecretKeyIdOffset];
  std::memcpy(keyNum, key.keyId.data(), key.keyId.size());
  std::memcpy(keyNum + 8, key.key.data(), key.key.size());
  const std::array<uint8_t, 32> checksum = SecretKeyChecksum(bytes.data(), key.keyId, key.key.data());
  std::memcpy(keyNum + 8 + 64, checksum.data(), checksum.size());
  std::string text =
      "untrusted comment: minisign secret key (unencrypted)\n" + EncodeBase64(bytes.data(), bytes.size()) + "\n";
  // Wipes the binary copy; the returned text still carries the key in base64, and what happens to
  // it is up to the caller.
  sodium_memzero(bytes.data(), bytes.size());
  return text;
}

// The key id is 8 random bytes shared by both halves; the public half comes back through the
// parameter, the secret one as the result.
MinisignSecretKey GenerateKeyPair(MinisignPublicKey& publicKey) {
  EnsureSodium();
  MinisignSecretKey secret;
  randombytes_buf(secret.keyId.data(), secret.keyId.size());
  crypto_sign_keypair(publicKey.key.data(), secret.key.data());
  publicKey.keyId = secret.keyId;
  return secret;
}

MinisignPublicKey PublicKeyOf(const MinisignSecretKey& key) {
  MinisignPublicKey publicKey;
  publicKey.keyId = key.keyId;
  // Takes the public key out of the 64-byte secret key, whose second half holds it.
  crypto_sign_ed25519_sk_to_pk(publicKey.key.data(), key.key.data());
  return publicKey;
}

// Always writes "ED": the data's BLAKE2b-512 digest is signed, then the signature plus the trusted
// comment are signed again as the global signature. trustedComment must stay on one line, since
// ParseSignature reads exactly the line after the payload.
std::string SignData(const MinisignSecretKey& key, const std::string& data, const std::string& trustedComment) {
  EnsureSodium();
  const auto digest = Blake2b512(data);
  std::array<uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
  const std::string global = GlobalMessage(signature, trustedComment);
  std::array<uint8_t, 64> globalSignature{};
  crypto_sign_detached(globalSignature.data(), nullptr, reinterpret_cast<const uint8_t*>(global.data()), global.size(),
                       key.key.data());
  uint8_t bytes[kSignatureBytes] = {'E', 'D'};
  std::memcpy(bytes + 2, key.keyId.data(), key.keyId.size());
  std::memcpy(bytes + 10, signature.data(), signature.size());
  return "untrusted comment: signature from tarvo-publish secret key " + KeyIdText(key.keyId) + "\n" +
         EncodeBase64(bytes, sizeof bytes) + "\n" + kTrusted + trustedComment + "\n" +
         EncodeBase64(globalSignature.data(), globalSignature.size()) + "\n";
}

// The first key whose id matches decides; later keys with the same id are never tried. Valid needs
// both the data signature and the global one. An empty list, or no matching id, gives UnknownKey.
SignatureCheck VerifySignature(const std::vector<MinisignPublicKey>& keys, const MinisignSignature& signature,
                               const std::string& data) {
  EnsureSodium();
  for (const MinisignPublicKey& key : keys) {
    if (key.keyId != signature.keyId) continue;
    bool dataOk = false;
    if (signature.prehashed) {
      const auto digest = Blake2b512(data);
      dataOk = VerifyDetached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
      dataOk = VerifyDetached(signature.signature.data(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                              key.key.data());
    }
    const std::string global = GlobalMessage(signature.signature, signature.trustedComment);
    const bool commentOk =
        VerifyDetached(signature.globalSignature.data(), reinterpret_cast<const uint8_t*>(global.data()), global.size(),
                       key.key.data());
    return dataOk && commentOk ? SignatureCheck::Valid : SignatureCheck::Invalid;
  }
  return SignatureCheck::UnknownKey;
}

}  // namespace VodoZorezire
