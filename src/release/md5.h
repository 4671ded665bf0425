// MD5 (RFC 1321) and the file digest the workers check downloads with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace VodoZorezire {

class CMD5 {
 public:
  CMD5() { Init(); }
  void Init();
  void Update(const void* data, size_t size);
  void Final(unsigned char digest[16]);

 private:
  void Transform(const unsigned char* blocks, size_t count);

  uint32_t m_state[4];
  uint32_t m_countLow;  // bytes hashed so far, low and high halves
  uint32_t m_countHigh;
  unsigned char m_buffer[64];
};

// The digest of a file read in chunks of up to 8092 bytes:
//  -1 the file could not be opened (digest all zero),
//  -2 the file is empty (digest all zero, nothing hashed),
//   1 at least one read delivered data (digest of the bytes read),
//   0 the first read delivered nothing (digest of zero bytes).
int GetFileMD5(const char* path, unsigned char digest[16]);
// Two upper-case hex digits per byte, 32 characters.
std::string MD5ToHexString(const unsigned char digest[16]);

}  // namespace VodoZorezire
