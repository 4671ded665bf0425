// A control of the dialog whose messages pass through an object first; the
// dialog hands it back its owner-draw and colour messages.
#pragma once

#include <windows.h>

namespace ui {

class CSubclassedControl {
 public:
  CSubclassedControl() = default;
  virtual ~CSubclassedControl();
  CSubclassedControl(const CSubclassedControl&) = delete;
  CSubclassedControl& operator=(const CSubclassedControl&) = delete;

  // Takes over the dialog's control `id`.
  bool SubclassDlgItem(int id, HWND dialog);
  HWND GetSafeHwnd() const { return m_hwnd; }
  static CSubclassedControl* FromHandle(HWND window);

  virtual void DrawItem(const DRAWITEMSTRUCT& item) {}
  // WM_CTLCOLOR* reflected from the parent; no brush leaves the parent's colours.
  virtual HBRUSH OnReflectedCtlColor(HDC dc, UINT kind) { return nullptr; }

 protected:
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The control class's own handling.
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Detach();

  HWND m_hwnd = nullptr;
  WNDPROC m_original = nullptr;
};

}  // namespace ui
