// The front dialog of the skinned pair: everything painted in the key
// colour is see-through, so only its controls show over the back picture.
#pragma once

#include "ui/dialog_base.h"
#include "ui/gdi_object.h"

namespace ui {

class CStandardDlg : public CDialogBase {
 public:
  CStandardDlg(UINT templateId, HWND parent);

 protected:
  BOOL OnInitDialog() override;
  // Both end the pair: the back window is told to close first.
  void OnOK() override;
  void OnCancel() override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind) override;

  COLORREF m_keyColour;
  Brush m_keyBrush;
};

}  // namespace ui
