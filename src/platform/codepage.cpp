// The code-page helpers that need no system call.
#include "platform/codepage.h"

namespace platform {

// Each lead byte fixes the sequence length, and each continuation byte adds its low 6 bits to the
// code point. Truncated sequences, overlong forms, values above 0x10FFFF and UTF-16 surrogates
// fail; an empty text is valid.
bool IsValidUtf8(const std::string& text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned lowest;  // the smallest code point of that length: shorter forms are invalid
    unsigned value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, lowest = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, lowest = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, lowest = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    // A lone "\xC3" at the end leaves n - i = 1 < 2, so false.
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, which is below lowest 0x80, so it is rejected as overlong.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Plain ASCII is valid UTF-8 and comes back unchanged.
std::string StoredTextToActive(const std::string& text) { return IsValidUtf8(text) ? text : Cp936ToActive(text); }

}  // namespace platform
