// Ed25519 keys and detached signatures in minisign's file formats, so that a
// maker can sign a release with the standard tool and anyone can check one
// with `minisign -V`. Secret keys are read and written unencrypted only (as
// `minisign -G -W` writes them): the publishing machine guards the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace VodoZorezire {

using KeyId = std::array<uint8_t, 8>;

struct MinisignPublicKey {
  KeyId keyId{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSecretKey {
  KeyId keyId{};
  std::array<uint8_t, 64> key{};  // Ed25519 seed and public key
};

struct MinisignSignature {
  // "ED": the signature is over the BLAKE2b-512 digest of the data (what
  // current minisign writes); "Ed": over the data itself.
  bool prehashed = true;
  KeyId keyId{};
  std::array<uint8_t, 64> signature{};
  // Covered by the global signature together with the signature above.
  std::string trustedComment;
  std::array<uint8_t, 64> globalSignature{};
};

// The key id as minisign shows it: 16 upper-case hexadecimal digits.
std::string KeyIdText(const KeyId& id);

// Parsers of a file's text. A public key may also be the bare base64 line.
// False, with the reason in *problem, for anything malformed.
bool ParsePublicKey(const std::string& text, MinisignPublicKey& key, std::string* problem);
bool ParseSecretKey(const std::string& text, MinisignSecretKey& key, std::string* problem);
bool ParseSignature(const std::string& text, MinisignSignature& signature, std::string* problem);

std::string FormatPublicKey(const MinisignPublicKey& key);
std::string FormatSecretKey(const MinisignSecretKey& key);

// A new key pair from the system's random source.
MinisignSecretKey GenerateKeyPair(MinisignPublicKey& publicKey);
MinisignPublicKey PublicKeyOf(const MinisignSecretKey& key);

// The text of a prehashed ("ED") signature file for data.
std::string SignData(const MinisignSecretKey& key, const std::string& data, const std::string& trustedComment);

enum class SignatureCheck {
  Valid,
  UnknownKey,  // no key of that id is trusted
  Invalid,     // a trusted key's id, but the data or the trusted comment does not verify
};

// Checks the signature of data against the trusted keys: the data
// signature and the global one over the trusted comment.
SignatureCheck VerifySignature(const std::vector<MinisignPublicKey>& keys, const MinisignSignature& signature,
                               const std::string& data);

}  // namespace VodoZorezire
