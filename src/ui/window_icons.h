// The program's icons at the system's big and small sizes.
#pragma once

#include <windows.h>

namespace ui {

// The program's icon `id` at the system's big or small icon size. Shared
// with the system (never destroyed).
HICON LoadProgramIcon(UINT id, bool small);

}  // namespace ui
