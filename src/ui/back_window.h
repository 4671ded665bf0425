// The downloader's back window: the picture behind the main dialog.
#pragma once

#include "ui/translucent_dlg.h"

class ZIZAveraRuzezizivezAva : public CTranslucentDlg {
 public:
  ZIZAveraRuzezizivezAva(HWND parent, bool startFlag);

 protected:
  BOOL OnInitDialog() override;
  CStandardDlg* CreateStandardDialog(bool startFlag) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HICON m_bigIcon;
  HICON m_smallIcon;
};
