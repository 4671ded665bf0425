// The application's reading of its command line.
#pragma once

#include <string>

namespace ui {

// The text after the program's path (quoted or not), without the blanks
// that separate the two.
std::wstring CommandLineTail(const std::wstring& commandLine);

// The automatic start that the autorun registration asks for: exactly
// "autorun", compared bytewise, and nothing else on the line.
inline bool IsAutomaticStart(const std::wstring& tail) { return tail == L"autorun"; }

}  // namespace ui
