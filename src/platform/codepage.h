// Code-page conversion. The Chinese texts are GBK (code page 936) in the
// engine's narrow strings and in stored files; the user interface and our
// sources use UTF-8 / UTF-16. Conversions that fail return an empty string.
#pragma once

#include <string>

namespace platform {

std::string Cp936ToUtf8(const std::string& text);
std::string Utf8ToCp936(const std::string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform
