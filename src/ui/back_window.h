// The downloader's back window: the picture behind the main dialog.
#pragma once

#include "ui/translucent_dlg.h"

namespace ui {

class ZIZAveraRuzezizivezAva : public CTranslucentDlg {
 public:
  ZIZAveraRuzezizivezAva(HWND parent, bool startFlag);

 protected:
  BOOL OnInitDialog() override;
  CStandardDlg* CreateStandardDialog(bool startFlag) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Enter and Esc are swallowed, as the front dialog does: once the picture
  // has the focus, either would end the modal run, and with it the program,
  // past the close confirmation and without saving the settings.
  bool PreTranslateMessage(MSG* message) override;

 private:
  HICON m_bigIcon;
  HICON m_smallIcon;
};

}  // namespace ui
