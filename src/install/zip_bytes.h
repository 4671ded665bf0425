// Reading a zip archive's bytes: exact reads at an offset, a window of large
// reads over the archive, little-endian fields, and the traditional PKWARE
// decryption.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace VodoZorezire::zip {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Reads exactly size bytes at offset; false on a short read.
bool ReadAt(platform::File& file, int64_t offset, uint8_t* buffer, size_t size);

// A window over part of the archive, refilled with one large read whenever a
// request falls outside it. Every request is checked against the file size,
// so no offset or length from the archive can read past the file.
class ReadWindow {
 public:
  explicit ReadWindow(size_t capacity) : capacity_(capacity) {}

  // n bytes at offset, or null when the file does not hold them all.
  const uint8_t* Get(platform::File& file, int64_t fileSize, int64_t offset, size_t n) {
    if (offset < 0 || offset > fileSize || static_cast<int64_t>(n) > fileSize - offset) return nullptr;
    static const uint8_t kNothing = 0;
    if (n == 0) return &kNothing;
    if (offset < start_ || offset + static_cast<int64_t>(n) > start_ + static_cast<int64_t>(length_)) {
      if (!Fill(file, fileSize, offset, n)) return nullptr;
    }
    return buffer_.data() + (offset - start_);
  }

  // Between one and want bytes at offset (*got says how many), or null when
  // offset is at or past the end of the file.
  const uint8_t* Stream(platform::File& file, int64_t fileSize, int64_t offset, size_t want, size_t* got) {
    if (want == 0 || offset < 0 || offset >= fileSize) return nullptr;
    if (offset < start_ || offset >= start_ + static_cast<int64_t>(length_)) {
      if (!Fill(file, fileSize, offset, 1)) return nullptr;
    }
    size_t available = static_cast<size_t>(start_ + static_cast<int64_t>(length_) - offset);
    *got = std::min(available, want);
    return buffer_.data() + (offset - start_);
  }

 private:
  bool Fill(platform::File& file, int64_t fileSize, int64_t offset, size_t minimum) {
    size_t amount = std::max(minimum, capacity_);
    amount = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(amount), fileSize - offset));
    if (buffer_.size() < amount) buffer_.resize(std::max(amount, capacity_));
    length_ = 0;
    if (!ReadAt(file, offset, buffer_.data(), amount)) return false;
    start_ = offset;
    length_ = amount;
    return true;
  }

  size_t capacity_;
  std::vector<uint8_t> buffer_;
  int64_t start_ = 0;
  size_t length_ = 0;
};

// Traditional PKWARE encryption: three keys stirred with the CRC-32 table.
class Decrypter {
 public:
  Decrypter() : table_(get_crc_table()) {}
  void Reset(const std::string& password) {
    keys_[0] = 0x12345678u;
    keys_[1] = 0x23456789u;
    keys_[2] = 0x34567890u;
    for (char c : password) Update(static_cast<uint8_t>(c));
  }
  void Decrypt(const uint8_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t temp = (keys_[2] & 0xFFFFu) | 2u;
      uint8_t plain = static_cast<uint8_t>(in[i] ^ static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8));
      Update(plain);
      out[i] = plain;
    }
  }

 private:
  uint32_t Crc(uint32_t crc, uint8_t b) const { return static_cast<uint32_t>(table_[(crc ^ b) & 0xFFu]) ^ (crc >> 8); }
  void Update(uint8_t b) {
    keys_[0] = Crc(keys_[0], b);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFFu)) * 134775813u + 1u;
    keys_[2] = Crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
  }

  const z_crc_t* table_;
  uint32_t keys_[3] = {};
};

}  // namespace VodoZorezire::zip
