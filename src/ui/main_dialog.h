// The main dialog's window: the colour-keyed front of the skinned pair with
// its image buttons, directory field, progress bar and status lines.
#pragma once

#include <string>

#include "ui/gdi_object.h"
#include "ui/hot_button.h"
#include "ui/pic_progress.h"
#include "ui/standard_dlg.h"
#include "ui/v_edit.h"

class CDAZozavDlg : public CStandardDlg {
 public:
  CDAZozavDlg(HWND parent, bool startFlag);
  ~CDAZozavDlg() override;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  HBRUSH OnCtlColor(HDC dc, HWND control, UINT kind) override;
  bool PreTranslateMessage(MSG* message) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void BindControls();
  void LayOutControls();
  void LoadBitmaps();
  void OnStartButton();
  void OnDirectoryChanged();
  void ShowSettingsMenu();
  void Minimise();
  BOOL OnEraseBackground(HDC dc);
  // Every way out of the main dialog ends the process.
  void OnClose();

  HICON m_icon;
  HMENU m_trayMenu;
  HMENU m_settingsMenu;
  std::wstring m_targetDir;
  bool m_startFlag;

  CHotButton m_settingsButton;
  CHotButton m_minimiseButton;
  CHotButton m_closeButton;
  CHotButton m_browseButton;
  CHotButton m_startButton;
  CVEdit m_directoryEdit;
  CPicProgress m_progress;
  ui::Bitmap m_progressFill;
  ui::Bitmap m_progressBackground;
  ui::Font m_editFont;
  COLORREF m_backgroundColour;
};
