// MD5 and the file digest the workers check downloads with.
#include "release/md5.h"

#include <cstring>

#include "platform/files.h"

namespace VodoZorezire {

namespace {

// Bytes asked of the file per read; the buffer of this size sits on GetFileMD5's stack.
constexpr size_t kFileChunk = 8092;

// Each call passes a shift from 4 to 23, so the right shift by 32 - n stays between 9 and 28 bits
// and is defined for uint32_t.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// MD5 reads a 64-byte block as sixteen little-endian words; building each word byte by byte gives
// the same value on any host byte order.
inline uint32_t LoadLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Low byte first, the inverse of LoadLE32; Final uses it for both the bit count and the digest
// words.
inline void StoreLE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The four round functions; F and G in the forms that need one operation less.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements without braces, so each use must stand as a complete statement of its
// own, as in Transform.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = RotateLeft((a), (s)) + (b)

}  // namespace

// Loads MD5's standard starting values and a zero byte count. The constructor calls it, and it
// must be called again before an object is reused after Final.
void CMD5::Init() {
  m_state[0] = 0x67452301u;
  m_state[1] = 0xefcdab89u;
  m_state[2] = 0x98badcfeu;
  m_state[3] = 0x10325476u;
  m_countLow = m_countHigh = 0;
}

// Runs all 64 steps on each of count consecutive 64-byte blocks at p; the working words stay in
// locals across blocks and reach m_state only once, after the last block.
void CMD5::Transform(const unsigned char* p, size_t count) {
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (; count > 0; --count, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(p + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8au, 20);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

    // Adding back the values the block started from (mod 2^32) chains each block onto the next.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  m_state[0] = a;
  m_state[1] = b;
  m_state[2] = c;
  m_state[3] = d;
}

// Gathers input into 64-byte blocks. Blocks lying wholly inside the input are hashed in place
// without copying, and at most 63 bytes stay in m_buffer for the next call or for Final.
void CMD5::Update(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // The count modulo 64 is the number of bytes already waiting; the low half alone gives it,
  // because 64 divides 2^32.
  size_t used = m_countLow & 63u;
  uint32_t before = m_countLow;
  m_countLow += static_cast<uint32_t>(size);
  // Carry when the low half wraps: 0xFFFFFFF0 plus 0x20 leaves 0x10, which is less than before, so
  // the high half gains one. Sizes of 4 GiB or more add their upper 32 bits on the next line.
  if (m_countLow < before) ++m_countHigh;
  m_countHigh += static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);

  if (used > 0) {
    size_t room = 64 - used;
    if (size < room) {
      std::memcpy(m_buffer + used, p, size);
      return;
    }
    std::memcpy(m_buffer + used, p, room);
    Transform(m_buffer, 1);
    p += room;
    size -= room;
  }
  if (size >= 64) {
    // With 150 bytes left, 2 blocks are hashed straight from p, p advances 128 and 22 bytes go to
    // the buffer.
    Transform(p, size / 64);
    p += size & ~static_cast<size_t>(63);
    size &= 63;
  }
  if (size > 0) std::memcpy(m_buffer, p, size);
}

// Pads the message, appends its length in bits, then writes the state out as the digest. The
// object is left changed, so Init must run before anything else is hashed.
void CMD5::Final(unsigned char digest[16]) {
  unsigned char length[8];
  // The length is taken before padding, because the padding's own Update calls raise the count. It
  // is the byte count times 8, with the low half's top 3 bits carried into the high word.
  StoreLE32(length, m_countLow << 3);
  StoreLE32(length + 4, (m_countHigh << 3) | (m_countLow >> 29));
  static const unsigned char padding[64] = {0x80};
  size_t used = m_countLow & 63u;
  // A 0x80 byte, then zeros up to 56 bytes past a block boundary, which leaves room for the 8-byte
  // length. With 10 bytes used, 46 are padded; with 56 used, 64; with 60 used, 60, which spills
  // into one more block.
  Update(padding, used < 56 ? 56 - used : 120 - used);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, m_state[i]);
}

int GetFileMD5(const char* path, unsigned char digest[16]) {
  // Zeroed first, so both early returns hand back an all-zero digest.
  std::memset(digest, 0, 16);
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return -1;
  if (file.Size() == 0) return -2;
  CMD5 md5;
  unsigned char buffer[kFileChunk];
  bool gotData = false;
  for (;;) {
    long long got = file.Read(buffer, sizeof buffer);
    // Any read of zero or less ends the loop; the digest then covers the bytes read up to that
    // point.
    if (got <= 0) break;
    md5.Update(buffer, static_cast<size_t>(got));
    gotData = true;
  }
  md5.Final(digest);
  return gotData ? 1 : 0;
}

std::string MD5ToHexString(const unsigned char digest[16]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    // High nibble first: the byte 0x3A becomes "3A".
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace VodoZorezire
