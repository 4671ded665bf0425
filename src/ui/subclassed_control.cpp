// Controls whose messages pass through an object first.
#include "ui/subclassed_control.h"

namespace ui {

namespace {

// The window property of this name holds the owning object, which Proc reads back on every
// message.
const wchar_t kControlProperty[] = L"tarvo.control";

}  // namespace

CSubclassedControl::~CSubclassedControl() { Detach(); }

CSubclassedControl* CSubclassedControl::FromHandle(HWND window) {
  return window ? static_cast<CSubclassedControl*>(GetPropW(window, kControlProperty)) : nullptr;
}

bool CSubclassedControl::SubclassDlgItem(int id, HWND dialog) {
  HWND control = ::GetDlgItem(dialog, id);
  // A missing id, or an object already attached, is refused, so a second call cannot overwrite
  // m_original.
  if (!control || m_hwnd) return false;
  m_hwnd = control;
  // The property is set before the procedure is swapped, so the first message routed to Proc
  // already finds the object.
  SetPropW(control, kControlProperty, this);
  m_original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc)));
  return true;
}

void CSubclassedControl::Detach() {
  if (!m_hwnd) return;
  RemovePropW(m_hwnd, kControlProperty);
  // Puts back the procedure saved at attach time. The m_hwnd check makes a second Detach do
  // nothing.
  SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_original));
  m_hwnd = nullptr;
}

LRESULT CSubclassedControl::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(m_original, m_hwnd, message, wParam, lParam);
}

LRESULT CSubclassedControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return Default(message, wParam, lParam);
}

LRESULT CALLBACK CSubclassedControl::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CSubclassedControl* control = FromHandle(window);
  // Messages that arrive while no object is attached go to DefWindowProcW.
  if (!control) return DefWindowProcW(window, message, wParam, lParam);
  // On WM_NCDESTROY the object lets go of the window before the class's last handling. The
  // original procedure is read first and then called directly.
  if (message == WM_NCDESTROY) {
    WNDPROC original = control->m_original;
    control->Detach();
    return CallWindowProcW(original, window, message, wParam, lParam);
  }
  return control->WindowProc(message, wParam, lParam);
}

}  // namespace ui
