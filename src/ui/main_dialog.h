// The main dialog's window: the colour-keyed front of the skinned pair with
// its image buttons, directory field, progress bar and status lines.
#pragma once

#include <memory>
#include <string>

#include "app/dialog_services.h"
#include "app/main_dialog_controller.h"
#include "ui/gdi_object.h"
#include "ui/hot_button.h"
#include "ui/pic_progress.h"
#include "ui/standard_dlg.h"
#include "ui/v_edit.h"

struct ITaskbarList3;

namespace ui {

class CNetworkSettingDlg;

// The window shows what the controller decides; it keeps the painting,
// colours, fonts, layout and the notification-area icon.
class CDAZozavDlg : public CStandardDlg, private VodoZorezire::IMainDialogView {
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
  void OnDirectoryChanged();
  void ShowSettingsMenu();
  BOOL OnEraseBackground(HDC dc);
  bool OnMenuCommand(int id);
  void OnTrayNotification(LPARAM event);
  void RestoreFromTray();

  void ShowControl(int id, bool show);
  // erase: the background under the control is repainted too.
  void SetControlText(int id, const std::string& text, bool erase);

  // IMainDialogView
  void HideProgressBar() override;
  void ShowRunControls() override;
  void HideFolder() override;
  void EnableStartButton(bool enable) override;
  void SetStartFace(VodoZorezire::ShellState state) override;
  void SetUpdateFace() override;
  void SetFolder(const std::string& dir) override;
  void RestoreFolder(const std::string& dir) override;
  void SetFreeSpaceLine(const std::string& line) override;
  void SetStatusLine(const std::string& line) override;
  int StatusLineRoom() override;
  int StatusTextWidth(const std::string& text) override;
  void SetProgressRange(int low, int high) override;
  void SetProgressPos(int position) override;
  void SetProgressMoving(bool moving) override;
  void SetProgressDetails(const std::string& text) override;
  void SetTaskbarProgress(VodoZorezire::TaskbarState state, int position) override;
  void NotifyFromTray(const std::string& title, const std::string& text, bool error) override;
  void ApplyTaskbarProgress();
  void SetTimer(bool running) override;
  bool Ask(const std::string& text, const std::string& caption, VodoZorezire::PromptKind kind, bool ownerless) override;
  VodoZorezire::FailureAnswer ShowFailure(const std::string& text, const std::string& caption,
                                          const std::string& logPath) override;
  bool BrowseForFolder(const std::string& title, std::string* path) override;
  void ShowReadOnlyNotice() override;
  void OpenFolder(const std::string& path) override;
  bool EditNetworkSettings(VodoZorezire::NetworkSetting& setting) override;
  void HideToTray() override;
  void Minimise() override;
  void ShowNow() override;
  void EndProcess(int code) override;

  HICON m_icon;
  Menu m_trayMenu;
  Menu m_settingsMenu;
  VodoZorezire::CDialogServices m_services;
  VodoZorezire::CMainDialogController m_controller;
  std::unique_ptr<CNetworkSettingDlg> m_networkDialog;  // made on first use, kept
  bool m_trayIconShown = false;
  bool m_balloonShown = false;
  // The taskbar button's interface (none where the shell has no taskbar)
  // and what it should show: applied again each second, as a button made
  // after a call would not have it.
  struct TaskbarList {
    ~TaskbarList();
    ITaskbarList3* list = nullptr;
    bool comStarted = false;
  } m_taskbar;
  VodoZorezire::TaskbarState m_taskbarState = VodoZorezire::TaskbarState::None;
  int m_taskbarPosition = 0;

  CHotButton m_settingsButton;
  CHotButton m_minimiseButton;
  CHotButton m_closeButton;
  CHotButton m_browseButton;
  CHotButton m_startButton;
  CVEdit m_directoryEdit;
  CPicProgress m_progress;
  Bitmap m_progressFill;
  Bitmap m_progressBackground;
  Font m_editFont;
  Font m_panelFont;
  COLORREF m_backgroundColour;
};

}  // namespace ui
