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
// A name from the all-file list in UTF-8: the list carries the system's
// narrow encoding, which is code page 936 on the systems we ship to and
// already UTF-8 on POSIX.
std::string ListNameToUtf8(const std::string& name);
// The code page of narrow file names: the ANSI code page on Windows (936 on
// the systems we ship to), 65001 (UTF-8) on POSIX.
unsigned SystemCodePage();
// Narrow text of the process's active code page in UTF-8 (POSIX: already
// UTF-8, returned as it is).
std::string ActiveCodePageToUtf8(const std::string& text);
// True when the byte opens a two-byte character of the active code page
// (such as 936, whose second bytes may be ASCII); never in UTF-8.
bool IsActiveCodePageLeadByte(unsigned char byte);

}  // namespace platform
