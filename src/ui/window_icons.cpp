// The program's icons at the system's sizes.
#include "ui/window_icons.h"

namespace ui {

HICON LoadProgramIcon(UINT id, bool small) {
  const int width = GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
  const int height = GetSystemMetrics(small ? SM_CYSMICON : SM_CYICON);
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_SHARED));
}

}  // namespace ui
