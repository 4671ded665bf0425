// The network settings dialog.
#include "ui/network_setting_dlg.h"

#include <commctrl.h>

#include <string>

#include "app/network_setting_rules.h"
#include "resource.h"

namespace ui {

using VodoZorezire::NetworkSetting;

// One speed row: its three control ids, its upper limit, and member pointers selecting which
// NetworkSetting value and switch it edits, so the same code serves upload and download.
struct CNetworkSettingDlg::SpeedField {
  int check, edit, spin;
  int32_t maximum;
  uint32_t NetworkSetting::*value;
  bool NetworkSetting::*enabled;
};

const CNetworkSettingDlg::SpeedField CNetworkSettingDlg::kFields[] = {
    {IDC_UPLOAD_CHECK, IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, VodoZorezire::kMaxUploadSpeedKB, &NetworkSetting::UploadSpeed,
     &NetworkSetting::EnableUploadSpeed},
    {IDC_DOWNLOAD_CHECK, IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, VodoZorezire::kMaxDownloadSpeedKB,
     &NetworkSetting::DownloadSpeed, &NetworkSetting::EnableDownloadSpeed},
};

// The shortcut flags default to true, but EditNetworkSettings overwrites m_setting before each
// showing.
CNetworkSettingDlg::CNetworkSettingDlg(HWND parent) : CDialogBase(IDD_NETWORK_SETTINGS, parent) {
  m_setting.bCreateShortcut = true;
  m_setting.bCreateQuickLauncher = true;
  m_setting.bCreateStartMenu = true;
}

// Returns the row that owns any of its three ids, or null for any other control.
const CNetworkSettingDlg::SpeedField* CNetworkSettingDlg::FieldOf(int controlId) const {
  for (const SpeedField& field : kFields)
    if (field.check == controlId || field.edit == controlId || field.spin == controlId) return &field;
  return nullptr;
}

void CNetworkSettingDlg::InitField(const SpeedField& field) {
  HWND spin = GetDlgItem(field.spin);
  HWND edit = GetDlgItem(field.edit);
  // A stored value the field cannot show is shown and held as the typing
  // rule leaves it: OK applies what the player saw, never a hidden value.
  const VodoZorezire::OpeningSpeed opening = VodoZorezire::OpenSpeed(m_setting.*field.value, field.maximum);
  const bool enabled = m_setting.*field.enabled;
  // The value is stored back, so m_setting already matches what is shown before the player touches
  // anything.
  m_setting.*field.value = opening.value;
  SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
  // The spin is bound to the edit and limited to 1 through the row's maximum.
  SendMessageW(spin, UDM_SETRANGE32, 1, field.maximum);
  SetWindowTextW(edit, std::wstring(opening.text.begin(), opening.text.end()).c_str());
  SendMessageW(spin, UDM_SETPOS, 0, static_cast<LPARAM>(opening.value & 0xFFFF));
  EnableWindow(edit, enabled);
  CheckDlgButton(GetSafeHwnd(), field.check, enabled ? BST_CHECKED : BST_UNCHECKED);
}

// bCreateStartMenu has no box here and passes through unchanged.
BOOL CNetworkSettingDlg::OnInitDialog() {
  for (const SpeedField& field : kFields) InitField(field);
  CheckDlgButton(GetSafeHwnd(), IDC_SHORTCUT_CHECK, m_setting.bCreateShortcut ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(GetSafeHwnd(), IDC_QUICK_LAUNCH_CHECK, m_setting.bCreateQuickLauncher ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

LRESULT CNetworkSettingDlg::OnSpin(const SpeedField& field, int delta) {
  HWND spin = GetDlgItem(field.spin);
  HWND edit = GetDlgItem(field.edit);
  wchar_t text[32] = {};
  GetWindowTextW(edit, text, 32);
  // Typing does not move the spin, so its position is reset from the text first. Text that is not
  // a number reads as 0.
  SendMessageW(spin, UDM_SETPOS32, 0, static_cast<LPARAM>(wcstol(text, nullptr, 10)));
  const int32_t position = static_cast<int32_t>(SendMessageW(spin, UDM_GETPOS32, 0, 0));
  const int32_t value = VodoZorezire::SpinValue(position, delta, field.maximum);
  SetWindowTextW(edit, std::to_wstring(value).c_str());
  m_setting.*field.value = static_cast<uint32_t>(value);
  // Returning 0 lets the up-down control go on with the change.
  return 0;
}

void CNetworkSettingDlg::OnTyped(const SpeedField& field) {
  HWND edit = GetDlgItem(field.edit);
  wchar_t text[32] = {};
  GetWindowTextW(edit, text, 32);
  std::string narrow;
  // Non-ASCII characters become '?', which the typing rule sees as a non-digit.
  for (const wchar_t* c = text; *c; ++c) narrow += (*c < 128) ? static_cast<char>(*c) : '?';
  const VodoZorezire::TypedSpeed typed = VodoZorezire::TypeSpeed(narrow, field.maximum);
  m_setting.*field.value = typed.value;
  // The value is stored on every change, but the text is rewritten only when the rule asks. The
  // caret then goes to the end.
  if (!typed.replaceText) return;
  const std::wstring shown(typed.text.begin(), typed.text.end());
  SetWindowTextW(edit, shown.c_str());
  SendMessageW(edit, EM_SETSEL, shown.size(), shown.size());
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}

void CNetworkSettingDlg::OnCheck(int checkId) {
  const UINT state = IsDlgButtonChecked(GetSafeHwnd(), checkId);
  // An indeterminate box changes nothing.
  if (state == BST_INDETERMINATE) return;
  const bool on = state == BST_CHECKED;
  if (checkId == IDC_SHORTCUT_CHECK) {
    m_setting.bCreateShortcut = on;
  } else if (checkId == IDC_QUICK_LAUNCH_CHECK) {
    m_setting.bCreateQuickLauncher = on;
  } else if (const SpeedField* field = FieldOf(checkId)) {
    // Turning a speed limit on or off also enables or disables its edit.
    m_setting.*field->enabled = on;
    EnableWindow(GetDlgItem(field->edit), on);
  }
}

BOOL CNetworkSettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (code == BN_CLICKED && (id == IDC_UPLOAD_CHECK || id == IDC_DOWNLOAD_CHECK || id == IDC_SHORTCUT_CHECK ||
                             id == IDC_QUICK_LAUNCH_CHECK)) {
    OnCheck(id);
    return TRUE;
  }
  if (code == EN_CHANGE && (id == IDC_UPLOAD_EDIT || id == IDC_DOWNLOAD_EDIT)) {
    // FieldOf cannot fail here: the id is one of the two edits.
    OnTyped(*FieldOf(id));
    return TRUE;
  }
  return CDialogBase::OnCommand(wParam, lParam);
}

LRESULT CNetworkSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    // Only UDN_DELTAPOS from the two speed spins is handled; every other notification goes to the
    // base class.
    if (header->code == UDN_DELTAPOS && (header->idFrom == IDC_UPLOAD_SPIN || header->idFrom == IDC_DOWNLOAD_SPIN)) {
      const NMUPDOWN* change = reinterpret_cast<const NMUPDOWN*>(lParam);
      return OnSpin(*FieldOf(static_cast<int>(header->idFrom)), change->iDelta);
    }
  }
  return CDialogBase::WindowProc(message, wParam, lParam);
}

}  // namespace ui
