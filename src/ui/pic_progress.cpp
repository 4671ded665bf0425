// The progress bar drawn from two pictures.
#include "ui/pic_progress.h"

#include <commctrl.h>

#include "ui/gdi_object.h"
#include "ui/skin_geometry.h"

namespace ui {

namespace {

// WindowProc handles WM_TIMER only for this id. Timers of the control class itself still reach the
// default handling.
constexpr UINT_PTR kMoveTimer = 1;
// Each tick advances m_phase by one and repaints, so the moving fill takes one step every 40 ms.
constexpr UINT kMoveMs = 40;

// Stretches the whole of `bitmap` over the rectangle.
void StretchWhole(HDC target, HDC memory, HBITMAP bitmap, int x, int y, int width, int height) {
  // A missing bitmap or an empty rectangle draws nothing. Both fill functions can answer a width
  // of zero.
  if (!bitmap || width <= 0 || height <= 0) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // COLORONCOLOR drops stretched rows and columns instead of blending them, so the picture's
  // colours stay exact.
  SetStretchBltMode(target, COLORONCOLOR);
  StretchBlt(target, x, y, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  SelectObject(memory, previous);
}

}  // namespace

void CPicProgress::Paint() {
  HWND window = GetSafeHwnd();
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  const int position = static_cast<int>(SendMessageW(window, PBM_GETPOS, 0, 0));
  PBRANGE range{};
  SendMessageW(window, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  // The background goes straight onto the paint DC first and the fill over it, with no back
  // buffer. The memory DC only holds each bitmap for StretchBlt.
  MemoryDc memory(dc);
  StretchWhole(dc, memory.Get(), m_backgroundBitmap, 0, 0, client.right, client.bottom);
  const PixelRect fill = m_moving ? MovingFillRect(client.right, client.bottom, m_phase)
                                  : ProgressFillRect(client.right, client.bottom, position, range.iLow, range.iHigh);
  StretchWhole(dc, memory.Get(), m_fillBitmap, fill.x, fill.y, fill.width, fill.height);
  EndPaint(window, &paint);
}

void CPicProgress::SetMoving(bool moving) {
  // Repeated calls with the same value neither start a second timer nor kill a running one.
  if (moving == m_moving) return;
  m_moving = moving;
  if (moving)
    ::SetTimer(GetSafeHwnd(), kMoveTimer, kMoveMs, nullptr);
  else
    KillTimer(GetSafeHwnd(), kMoveTimer);
  InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

LRESULT CPicProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam != kMoveTimer) return CSubclassedControl::WindowProc(message, wParam, lParam);
      ++m_phase;
      InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
      return 0;
    // Swallowing WM_NCPAINT leaves the non-client area undrawn, so no border shows.
    case WM_NCPAINT:
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return CSubclassedControl::WindowProc(message, wParam, lParam);
  }
}

}  // namespace ui
