// Code pages on POSIX: narrow strings are UTF-8; the rest goes through iconv.
#include <iconv.h>

#include "platform/codepage.h"

namespace platform {

namespace {

bool IsAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Convert(const char* to, const char* from, const std::string& text) {
  // Empty input yields empty output without opening a converter, so an empty result alone does not
  // tell success from failure.
  if (text.empty()) return std::string();
  iconv_t cd = ::iconv_open(to, from);
  // An encoding name that iconv does not know gives an empty string.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  // Four output bytes per input byte plus slack covers every pair used here: a two-byte CP936
  // character becomes three UTF-8 bytes, and one UTF-8 byte becomes at most two UTF-16 bytes.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = &out[0];
  size_t outLeft = out.size();
  size_t rc = ::iconv(cd, &in, &inLeft, &dst, &outLeft);
  ::iconv_close(cd);
  // Invalid or incomplete input gives an empty string, never a partial conversion.
  if (rc == static_cast<size_t>(-1)) return std::string();
  // Only the bytes that iconv wrote are kept.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

// Both are ASCII supersets: most game file names need no converter at all.
std::string Cp936ToUtf8(const std::string& text) { return IsAscii(text) ? text : Convert("UTF-8", "CP936", text); }

std::string Utf8ToCp936(const std::string& text) { return IsAscii(text) ? text : Convert("CP936", "UTF-8", text); }

std::u16string Utf8ToUtf16(const std::string& text) {
  std::string bytes = Convert("UTF-16LE", "UTF-8", text);
  // Each pair of little-endian bytes becomes one code unit: the bytes 0x41 0x00 give u'A'.
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // The low byte goes first, to match the UTF-16LE name handed to iconv.
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return Convert("UTF-8", "UTF-16LE", bytes);
}

// Narrow strings are UTF-8 here, so UTF-8's Windows code page identifier is reported.
unsigned ActiveCodePage() { return 65001; }

// UTF-8 has no double-byte lead bytes of the kind this asks about.
bool IsActiveCodePageLeadByte(unsigned char) { return false; }

std::string Cp936ToActive(const std::string& text) { return Cp936ToUtf8(text); }

std::string ActiveToCp936(const std::string& text) { return Utf8ToCp936(text); }

// Text that IsValidUtf8 rejects becomes an empty string rather than passing through.
std::string ActiveToUtf8(const std::string& text) { return IsValidUtf8(text) ? text : std::string(); }

std::string Utf16ToActive(const std::u16string& text) { return Utf16ToUtf8(text); }

std::u16string ActiveToUtf16(const std::string& text) { return Utf8ToUtf16(text); }

std::string Utf8ToActive(const std::string& text) { return ActiveToUtf8(text); }

}  // namespace platform
