// The colour-keyed front dialog of the skinned pair.
#include "ui/standard_dlg.h"

namespace ui {

// Pure green is the key colour; anything painted in it becomes see-through.
CStandardDlg::CStandardDlg(UINT templateId, HWND parent)
    : CDialogBase(templateId, parent), m_keyColour(RGB(0, 255, 0)) {}

BOOL CStandardDlg::OnInitDialog() {
  CDialogBase::OnInitDialog();
  m_keyBrush.Reset(CreateSolidBrush(m_keyColour));
  HWND window = GetSafeHwnd();
  // LWA_COLORKEY takes effect only on a window that already has WS_EX_LAYERED.
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(window, m_keyColour, 0, LWA_COLORKEY);
  return TRUE;
}

void CStandardDlg::OnOK() {
  // The parent is closed before this dialog's own ending runs.
  SendMessageW(GetParentWindow(), WM_CLOSE, 0, 0);
  CDialogBase::OnOK();
}

void CStandardDlg::OnCancel() {
  SendMessageW(GetParentWindow(), WM_CLOSE, 0, 0);
  CDialogBase::OnCancel();
}

HBRUSH CStandardDlg::OnCtlColor(HDC dc, HWND control, UINT kind) {
  // Only the dialog's background takes the key brush; controls keep the colours of the base class.
  if (kind == CTLCOLOR_DLG) return m_keyBrush.Get();
  return CDialogBase::OnCtlColor(dc, control, kind);
}

}  // namespace ui
