// The network settings dialog: upload and download speed limits and the
// desktop-shortcut option, edited on a copy of the main dialog's block.
#pragma once

#include "settings/settings.h"
#include "ui/dialog_base.h"

namespace ui {

class CNetworkSettingDlg : public CDialogBase {
 public:
  explicit CNetworkSettingDlg(HWND parent);

  VodoZorezire::NetworkSetting m_setting;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  struct SpeedField;
  static const SpeedField kFields[2];
  const SpeedField* FieldOf(int controlId) const;
  void InitField(const SpeedField& field);
  LRESULT OnSpin(const SpeedField& field, int delta);
  void OnTyped(const SpeedField& field);
  void OnCheck(int checkId);
};

}  // namespace ui
