// Path string rules that hold on every system: absolute names, device
// names, ports.
#include "platform/paths.h"

namespace platform {

// A name counts as absolute for either family of systems when it starts with '/' or '\', or when
// its second character is ':' as after a drive letter, so "/x", "\x" and "c:x" all qualify and an
// empty name does not.
bool IsAbsoluteOnAnySystem(const std::string& name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || (name.size() >= 2 && name[1] == ':');
}

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// "1" to "9", "0", or a superscript one, two or three in UTF-8.
bool IsPortNumber(const std::string& digit) {
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool IsDeviceName(const std::string& segment) {
  // Only the part before the first dot is compared, with trailing spaces dropped, so "com1 .txt"
  // gives the stem "COM1".
  std::string stem = UpperAscii(segment.substr(0, segment.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  const std::string port = stem.substr(0, 3);
  // The three letters need something after them, so "COM" alone is no device, and "COM10" fails
  // because its two-character tail is neither one digit nor a superscript.
  return stem.size() > 3 && (port == "COM" || port == "LPT") && IsPortNumber(stem.substr(3));
}

bool HasDeviceSegment(const std::string& name) {
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    if (IsDeviceName(name.substr(start, end == std::string::npos ? std::string::npos : end - start))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace platform
