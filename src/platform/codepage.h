// Code pages. Narrow strings in the engine (file names, paths, the log, the
// settings) are in the process's active code page: UTF-8 on POSIX and on
// Windows, where every program declares UTF-8 as its active code page in its
// manifest; an older Windows that ignores that keeps its system code page
// (936 on Chinese systems). The all-file list and the seed carry code page
// 936 (GBK) whatever the system; URLs are UTF-8; the user interface is
// UTF-16. Conversions that fail return an empty string.
#pragma once

#include <string>

namespace platform {

std::string Cp936ToUtf8(const std::string& text);
std::string Utf8ToCp936(const std::string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

// The code page of narrow strings: 65001 (UTF-8) on POSIX and wherever the
// manifest's setting is honoured, else the system's ANSI code page.
unsigned ActiveCodePage();
std::string Cp936ToActive(const std::string& text);
std::string ActiveToCp936(const std::string& text);
std::string ActiveToUtf8(const std::string& text);
// Paths from the shell (folder browser, special folders).
std::string Utf16ToActive(const std::u16string& text);
// Narrow text on its way to the wide system functions (registry, shell links).
std::u16string ActiveToUtf16(const std::string& text);
// Texts written in the source (UTF-8) where narrow strings are expected.
std::string Utf8ToActive(const std::string& text);

// True when the byte opens a two-byte character of the active code page
// (such as 936, whose second bytes may be ASCII); never in UTF-8.
bool IsActiveCodePageLeadByte(unsigned char byte);

bool IsValidUtf8(const std::string& text);
// A text read back from a stored file that is written in the active code
// page: older versions wrote code page 936, so a text that is not valid
// UTF-8 is read as code page 936. Empty when it is neither.
std::string StoredTextToActive(const std::string& text);

}  // namespace platform
