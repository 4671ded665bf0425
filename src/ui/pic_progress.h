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

  // Moving: the fill slides to and fro, whatever the position.
  void SetMoving(bool moving);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();

  bool m_moving = false;
  unsigned m_phase = 0;
};

}  // namespace ui
