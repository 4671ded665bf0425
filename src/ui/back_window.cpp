// The back window: the picture behind the main dialog.
#include "ui/back_window.h"

#include "resource.h"
#include "ui/main_dialog.h"
#include "ui/resource_text.h"
#include "ui/window_icons.h"

namespace ui {

// The start flag goes to CTranslucentDlg unchanged, and both icons are loaded from the one IDI_APP
// resource.
ZIZAveraRuzezizivezAva::ZIZAveraRuzezizivezAva(HWND parent, bool startFlag)
    : CTranslucentDlg(IDD_BACK_WINDOW, IDP_BACK_PICTURE, startFlag, parent),
      m_bigIcon(LoadProgramIcon(IDI_APP, false)),
      m_smallIcon(LoadProgramIcon(IDI_APP, true)) {
  // These base fields are set in the constructor, before DoModal makes the window.
  m_dragEnabled = true;
  m_centreOnWorkArea = true;
}

BOOL ZIZAveraRuzezizivezAva::OnInitDialog() {
  HWND window = GetSafeHwnd();
  // The icons go to the window before the base's OnInitDialog runs. The title is set after it, so
  // the title is the last thing written.
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
  CTranslucentDlg::OnInitDialog();
  SetWindowTextW(window, ResourceText(IDS_TITLE, L"Tarvo下载器").c_str());
  return TRUE;
}

CStandardDlg* ZIZAveraRuzezizivezAva::CreateStandardDialog(bool startFlag) {
  // The front dialog gets this window as its parent and receives the same start flag.
  return new CDAZozavDlg(GetSafeHwnd(), startFlag);
}

LRESULT ZIZAveraRuzezizivezAva::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_CLOSE never reaches the base, so the back window never closes itself here. Without a front
  // dialog the message is simply dropped.
  if (message == WM_CLOSE) {
    // The front dialog decides whether the program ends.
    if (CStandardDlg* front = FrontDialog()) SendMessageW(front->GetSafeHwnd(), WM_CLOSE, 0, 0);
    return 0;
  }
  return CTranslucentDlg::WindowProc(message, wParam, lParam);
}

bool ZIZAveraRuzezizivezAva::PreTranslateMessage(MSG* message) { return IsEnterOrEscape(*message); }

}  // namespace ui
