// The per-pixel-alpha back window of the skinned pair.
#include "ui/translucent_dlg.h"

#include <algorithm>
#include <objidl.h>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "ui/gdi_object.h"
#include "ui/png_resource.h"

namespace ui {

namespace {

const UINT kRestackMessage = WM_APP + 1;

}  // namespace

CTranslucentDlg::CTranslucentDlg(UINT templateId, UINT imageId, bool startFlag, HWND parent)
    : CDialogBase(templateId, parent), m_image(LoadPngResource(imageId)), m_startFlag(startFlag) {}

// The front dialog goes first: it is a window owned by this one.
CTranslucentDlg::~CTranslucentDlg() { m_frontDialog.reset(); }

int CTranslucentDlg::ImageWidth() const { return m_image ? static_cast<int>(m_image->GetWidth()) : 0; }
int CTranslucentDlg::ImageHeight() const { return m_image ? static_cast<int>(m_image->GetHeight()) : 0; }

void CTranslucentDlg::OnCreateWindow() {
  HWND window = GetSafeHwnd();
  RECT place;
  GetWindowRect(window, &place);
  int x = place.left, y = place.top;
  if (m_centreOnWorkArea) {
    RECT frame = {0, 0, ImageWidth(), ImageHeight()};
    AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2;
    y = work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2;
  }
  m_frontDialog.reset(CreateStandardDialog(m_startFlag));
  if (m_frontDialog && m_frontDialog->Create()) ShowWindow(m_frontDialog->GetSafeHwnd(), SW_SHOW);
  LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_POPUP);
  SetWindowPos(window, nullptr, x, y, ImageWidth(), ImageHeight(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BOOL CTranslucentDlg::OnInitDialog() {
  OnCreateWindow();
  CDialogBase::OnInitDialog();
  m_blend.BlendOp = AC_SRC_OVER;
  m_blend.BlendFlags = 0;
  m_blend.SourceConstantAlpha = 255;
  m_blend.AlphaFormat = AC_SRC_ALPHA;
  UpdateView();
  return TRUE;
}

void CTranslucentDlg::UpdateView() {
  HWND window = GetSafeHwnd();
  const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if (!(exStyle & WS_EX_LAYERED)) SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
  const int width = ImageWidth(), height = ImageHeight();
  if (width <= 0 || height <= 0) return;

  WindowDc screen(nullptr);
  MemoryDc memory(screen.Get());
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * 4 * static_cast<DWORD>(height);
  void* bits = nullptr;
  Bitmap dib(CreateDIBSection(memory.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib || !bits) return;
  memset(bits, 0, info.bmiHeader.biSizeImage);
  memory.Select(dib.Get());
  {
    Gdiplus::Graphics graphics(memory.Get());
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
    graphics.DrawImage(m_image.get(), 0, 0, width, height);
  }
  RECT place;
  GetWindowRect(window, &place);
  POINT destination = {place.left, place.top};
  SIZE size = {width, height};
  POINT source = {0, 0};
  UpdateLayeredWindow(window, screen.Get(), &destination, &size, memory.Get(), &source, 0, &m_blend, ULW_ALPHA);
}

// Windows keeps an owned window above its owner by itself. Wine's X11
// driver stacks the X windows in the order they are shown or raised, which
// leaves the back window over the front one after it is shown or clicked,
// hiding the whole dialog. There, the front dialog is sent to the bottom
// and back to the top once the back window has moved up: a real change of
// order that the driver passes on to X. Windows needs none of this.
bool CTranslucentDlg::RunsUnderWine() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

void CTranslucentDlg::RestackFrontDialog() {
  HWND front = m_frontDialog ? m_frontDialog->GetSafeHwnd() : nullptr;
  if (!front || !IsWindowVisible(front)) return;
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  m_restacking = true;
  SetWindowPos(front, HWND_BOTTOM, 0, 0, 0, 0, flags);
  SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, flags);
  m_restacking = false;
}

LRESULT CTranslucentDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND front = m_frontDialog ? m_frontDialog->GetSafeHwnd() : nullptr;
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_MOVE:
      if (front) {
        RECT place;
        GetWindowRect(GetSafeHwnd(), &place);
        SetWindowPos(front, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case WM_SIZE:
      if (front) {
        RECT place;
        GetWindowRect(GetSafeHwnd(), &place);
        SetWindowPos(front, nullptr, 0, 0, place.right - place.left, place.bottom - place.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case WM_WINDOWPOSCHANGED: {
      const UINT flags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
      const bool raised = (flags & SWP_SHOWWINDOW) || !(flags & SWP_NOZORDER);
      if (raised && !m_restacking && RunsUnderWine()) PostMessageW(GetSafeHwnd(), kRestackMessage, 0, 0);
      break;
    }
    case kRestackMessage:
      RestackFrontDialog();
      return 0;
    case WM_LBUTTONDOWN:
      if (m_dragEnabled) {
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
        SendMessageW(GetSafeHwnd(), WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
      }
      break;
    default:
      break;
  }
  return CDialogBase::WindowProc(message, wParam, lParam);
}

}  // namespace ui
