// The back window of the skinned pair: a picture with per-pixel alpha,
// drawn once through UpdateLayeredWindow, that carries the colour-keyed
// front dialog along wherever it goes.
#pragma once

#include <memory>

#include "ui/dialog_base.h"
#include "ui/standard_dlg.h"

namespace Gdiplus {
class Image;
}

namespace ui {

class CTranslucentDlg : public CDialogBase {
 public:
  // The picture comes from the resource `imageId` of type "PNG".
  CTranslucentDlg(UINT templateId, UINT imageId, bool startFlag, HWND parent = nullptr);
  ~CTranslucentDlg() override;

  CStandardDlg* FrontDialog() const { return m_frontDialog.get(); }

 protected:
  // Makes the front dialog; null for none.
  virtual CStandardDlg* CreateStandardDialog(bool startFlag) = 0;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  bool m_dragEnabled = false;
  bool m_centreOnWorkArea = false;

 private:
  // What creation does for this window: placing it, making the front
  // dialog, dropping the caption. A dialog procedure never sees WM_CREATE,
  // so this runs first thing in WM_INITDIALOG, before the window is shown.
  void OnCreateWindow();
  void UpdateView();
  static bool RunsUnderWine();
  void RestackFrontDialog();
  int ImageWidth() const;
  int ImageHeight() const;

  BLENDFUNCTION m_blend{};
  std::unique_ptr<Gdiplus::Image> m_image;
  bool m_startFlag;
  std::unique_ptr<CStandardDlg> m_frontDialog;
  bool m_restacking = false;
};

}  // namespace ui
