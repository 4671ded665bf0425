// An edit field whose single line of text sits in the vertical middle of
// the control: the non-client area grows strips above and below it.
#pragma once

#include "ui/subclassed_control.h"

namespace ui {

class CVEdit : public CSubclassedControl {
 public:
  HBRUSH OnReflectedCtlColor(HDC dc, UINT kind) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  void OnNcPaint(WPARAM wParam, LPARAM lParam);

  RECT m_windowRect{};  // at the last non-client size calculation; empty before the first
  RECT m_topStrip{};    // in window coordinates
  RECT m_bottomStrip{};
};

}  // namespace ui
