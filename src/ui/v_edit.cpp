// The edit field whose one line sits in the control's vertical middle.
#include "ui/v_edit.h"

#include <algorithm>

#include "ui/gdi_object.h"

namespace ui {

namespace {

int TextHeight(HWND edit) {
  WindowDc dc(edit);
  HGDIOBJ previous = SelectObject(dc.Get(), reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  RECT measured = {0, 0, 0, 0};
  DrawTextW(dc.Get(), L"Ky", 2, &measured, DT_CALCRECT);
  SelectObject(dc.Get(), previous);
  return measured.bottom - measured.top;
}

}  // namespace

LRESULT CVEdit::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
  HWND window = GetSafeHwnd();
  const int textHeight = TextHeight(window);
  GetWindowRect(window, &m_windowRect);
  auto* proposed = reinterpret_cast<RECT*>(lParam);  // the first rectangle in both forms
  const RECT frame = *proposed;                      // the window's new rectangle
  const LRESULT result = Default(WM_NCCALCSIZE, wParam, lParam);
  const RECT before = *proposed;
  // Centre one line of text in the client area the control would have:
  // up to 10 pixels above it, the rest split evenly, never less room than
  // the text needs.
  const int spare = (before.bottom - before.top) - textHeight;
  const int below = spare > 0 ? spare / 2 : 0;
  const int above = spare > 0 ? std::min(10, spare - below) : 0;
  proposed->top += above;
  proposed->bottom -= below;
  const int left = before.left - frame.left;
  const int right = before.right - frame.left;
  const int top = before.top - frame.top;
  const int bottom = before.bottom - frame.top;
  m_topStrip = {left, top, right, top + above};
  m_bottomStrip = {left, bottom - below, right, bottom};
  return result;
}

void CVEdit::OnNcPaint(WPARAM wParam, LPARAM lParam) {
  Default(WM_NCPAINT, wParam, lParam);
  HWND window = GetSafeHwnd();
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  // The strips take the field's own background, as its parent colours it.
  HBRUSH brush = reinterpret_cast<HBRUSH>(
      SendMessageW(GetParent(window), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
  if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
  FillRect(dc, &m_topStrip, brush);
  FillRect(dc, &m_bottomStrip, brush);
  ReleaseDC(window, dc);
}

HBRUSH CVEdit::OnReflectedCtlColor(HDC dc, UINT kind) {
  if (IsRectEmpty(&m_windowRect)) {
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return nullptr;
}

LRESULT CVEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCALCSIZE:
      return OnNcCalcSize(wParam, lParam);
    case WM_NCPAINT:
      OnNcPaint(wParam, lParam);
      return 0;
    default:
      return CSubclassedControl::WindowProc(message, wParam, lParam);
  }
}

}  // namespace ui
