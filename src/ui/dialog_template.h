// In-memory dialog templates.
#pragma once

#include <windows.h>

#include <vector>

namespace ui {

// An extended dialog template without controls: the given style, size in
// dialog units and font (DS_SETFONT is added).
std::vector<WORD> EmptyDialogTemplate(DWORD style, short width, short height, WORD pointSize, const wchar_t* face);

}  // namespace ui
