// Wide texts of the program's string table, for the windows.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// The string-table entry `id` of the running program, or `fallback` when it
// has none.
std::wstring ResourceText(UINT id, const wchar_t* fallback = L"");

}  // namespace ui
