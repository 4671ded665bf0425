// A progress bar drawn from two pictures: a background stretched over the
// whole control and a fill that grows with the position. No border.
#pragma once

#include "ui/subclassed_control.h"

namespace ui {

class CPicProgress : public CSubclassedControl {
 public:
  // The owner keeps the bitmaps; they must outlive the control's painting.
  HBITMAP m_fillBitmap = nullptr;
  HBITMAP m_backgroundBitmap = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
};

}  // namespace ui
