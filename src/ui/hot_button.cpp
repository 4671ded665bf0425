// The image button: a bitmap per state, switched with the mouse.
#include "ui/hot_button.h"

#include <windowsx.h>

namespace ui {

namespace {

HBITMAP LoadProgramBitmap(UINT id) {
  // An id of 0 leaves that face without a bitmap. DrawItem then draws nothing while the face is
  // shown.
  if (id == 0) return nullptr;
  return static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The high bit of GetKeyState is set while the key is held.
bool LeftButtonDown() { return (GetKeyState(VK_LBUTTON) & 0x8000) != 0; }

}  // namespace

CHotButton::~CHotButton() {
  // The memory DC lets go of the bitmap it holds before the bitmaps go.
  m_memoryDc.reset();
}

void CHotButton::SetBitmaps(UINT normal, UINT pressed, UINT hover, UINT disabled) {
  // The DC is reset before the old bitmaps are replaced, for the same reason: a bitmap still
  // selected into it would be freed under it.
  m_memoryDc.reset();
  m_normal.Reset(LoadProgramBitmap(normal));
  m_pressed.Reset(LoadProgramBitmap(pressed));
  m_hover.Reset(LoadProgramBitmap(hover));
  m_disabled.Reset(LoadProgramBitmap(disabled));
  // The normal face is shown after loading, whatever state the button was in before.
  m_current = m_normal.Get();
  if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

HBITMAP CHotButton::FaceBitmap(ButtonFace face) const {
  switch (face) {
    case ButtonFace::Normal:
      return m_normal.Get();
    case ButtonFace::Pressed:
      return m_pressed.Get();
    case ButtonFace::Hover:
      return m_hover.Get();
    case ButtonFace::Disabled:
      return m_disabled.Get();
  }
  return nullptr;
}

void CHotButton::Track(DWORD flags) {
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof(track);
  track.dwFlags = flags;
  track.hwndTrack = GetSafeHwnd();
  // A hover time of 1 ms makes WM_MOUSEHOVER arrive almost as soon as the pointer rests.
  track.dwHoverTime = 1;
  TrackMouseEvent(&track);
}

void CHotButton::Apply(const ButtonInput& input) {
  const ButtonChange change = NextButtonFace(input);
  // The face changes at once, but it shows only on the next paint unless change.redraw asks for
  // one now.
  m_current = FaceBitmap(change.face);
  if (change.tracking == Tracking::Start) Track(TME_LEAVE | TME_HOVER);
  if (change.tracking == Tracking::Cancel) Track(TME_LEAVE | TME_HOVER | TME_CANCEL);
  if (change.redraw) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

LRESULT CHotButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  ButtonInput input;
  switch (message) {
    case WM_ENABLE:
      input.event = ButtonEvent::Enable;
      input.enabled = wParam != FALSE;
      Apply(input);
      break;
    case WM_MOUSEMOVE: {
      RECT client;
      GetClientRect(GetSafeHwnd(), &client);
      POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      input.event = ButtonEvent::MouseMove;
      input.inside = PtInRect(&client, at) != FALSE;
      input.leftDown = (wParam & MK_LBUTTON) != 0;
      Apply(input);
      break;
    }
    case WM_LBUTTONDOWN:
      input.event = ButtonEvent::LeftDown;
      Apply(input);
      break;
    case WM_LBUTTONUP:
      input.event = ButtonEvent::LeftUp;
      Apply(input);
      break;
    case WM_MOUSEHOVER:
      input.event = ButtonEvent::MouseHover;
      input.leftDown = LeftButtonDown();
      Apply(input);
      break;
    case WM_MOUSELEAVE:
      input.event = ButtonEvent::MouseLeave;
      Apply(input);
      break;
    default:
      break;
  }
  // Every message still goes to Default after Apply, so the button keeps the system's own press
  // and click handling.
  return Default(message, wParam, lParam);
}

void CHotButton::DrawItem(const DRAWITEMSTRUCT& item) {
  if (!m_current) return;
  // The memory DC is made from the first paint's DC and reused for every later paint.
  if (!m_memoryDc) m_memoryDc = std::make_unique<MemoryDc>(item.hDC);
  BITMAP info{};
  GetObjectW(m_current, sizeof(info), &info);
  // The button is resized to the current bitmap on each paint, which is how the bitmap decides the
  // button's size.
  SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // MemoryDc remembers only the first object it replaced, and puts that one back when it is
  // destroyed.
  m_memoryDc->Select(m_current);
  BitBlt(item.hDC, 0, 0, info.bmWidth, info.bmHeight, m_memoryDc->Get(), 0, 0, SRCCOPY);
}

}  // namespace ui
