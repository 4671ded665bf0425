// The main dialog's decisions, without a window: what the big button does
// in each shell state, the one-second step that watches the run and then
// installs, closing, browsing, the directory field and the menu commands.
// The dialog window forwards its messages here and shows what it is told
// through IMainDialogView; everything else (the download context, settings,
// extraction, registration, telemetry, the updater) is reached through
// IDialogServices. Texts are narrow, in the active code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/download_checks.h"
#include "settings/settings.h"
#include "run/download_context.h"
#include "install/package_extraction.h"

namespace VodoZorezire {

enum ShellState : uint32_t {
  SHELL_STATE_IDLE = 0,
  SHELL_STATE_RUNNING = 1,
  SHELL_STATE_PAUSED = 2,
  SHELL_STATE_DONE = 3,
};

enum class PromptKind { Ok, Error, Warning, Information, YesNo };

// How the player ended the failure box.
enum class FailureAnswer { Retry, Close };
// The program's button on the taskbar: no progress, a position (normal,
// paused, failed), or moving without one.
enum class TaskbarState { None, Normal, Paused, Error, Indeterminate };

// What the updater program told the window since the last look.
enum class UpdaterReport { Ended, Silent, Progress };

// The window, as the controller sees it: what the player sees, by name.
// Which control shows what is the window's own business.
class IMainDialogView {
 public:
  virtual ~IMainDialogView() = default;
  // The window opens with the folder field and its browse button; the
  // progress bar waits for a run.
  virtual void HideProgressBar() = 0;
  // A run under way: the progress bar takes the place of the folder field
  // and its browse button.
  virtual void ShowRunControls() = 0;
  // The game is launched: the folder field goes too.
  virtual void HideFolder() = 0;
  virtual void EnableStartButton(bool enable) = 0;
  // The big button's picture for the shell state: start, pause or play.
  virtual void SetStartFace(ShellState state) = 0;
  // The big button offers the update of an installed game.
  virtual void SetUpdateFace() = 0;
  virtual void SetFolder(const std::string& dir) = 0;
  // Puts the folder back after the player typed over it, the caret at its
  // end, in view.
  virtual void RestoreFolder(const std::string& dir) = 0;
  virtual void SetFreeSpaceLine(const std::string& line) = 0;
  virtual void SetStatusLine(const std::string& line) = 0;
  // The status line's room and a text's width in it, in the same unit (the
  // line's font's pixels on screen).
  virtual int StatusLineRoom() = 0;
  virtual int StatusTextWidth(const std::string& text) = 0;
  virtual void SetProgressRange(int low, int high) = 0;
  virtual void SetProgressPos(int position) = 0;
  // The bar moves to and fro without a position: work goes on, how far
  // along it is nobody knows.
  virtual void SetProgressMoving(bool moving) = 0;
  // The panel under the bar (sizes, speed, time left, files); "" empties it.
  virtual void SetProgressDetails(const std::string& text) = 0;
  // The taskbar button's progress, position in 0-10000.
  virtual void SetTaskbarProgress(TaskbarState state, int position) = 0;
  // A notification from the tray icon, only while the window is hidden
  // there; a window in sight shows what happened itself.
  virtual void NotifyFromTray(const std::string& title, const std::string& text, bool error) = 0;
  // The one-second timer that drives OnTimer.
  virtual void SetTimer(bool running) = 0;
  // A message box; owned by the dialog unless ownerless. True for Yes (and
  // for the one-button kinds once dismissed).
  virtual bool Ask(const std::string& text, const std::string& caption, PromptKind kind, bool ownerless = false) = 0;
  // The failed run's box, the dialog's, with the error icon: the text and
  // the buttons "重试", "打开日志" and "关闭". "打开日志" opens logPath through the
  // shell and leaves the box up.
  virtual FailureAnswer ShowFailure(const std::string& text, const std::string& caption,
                                    const std::string& logPath) = 0;
  // The folder browser with its title; false when cancelled.
  virtual bool BrowseForFolder(const std::string& title, std::string* path) = 0;
  virtual void ShowReadOnlyNotice() = 0;
  virtual void OpenFolder(const std::string& path) = 0;
  // Runs the network settings dialog on the block; true when confirmed.
  virtual bool EditNetworkSettings(NetworkSetting& setting) = 0;
  // Minimising: into the notification area, or just down.
  virtual void HideToTray() = 0;
  virtual void Minimise() = 0;
  // Paints what has changed at once, before the controller holds the
  // window's thread for a while, so that the player sees the state it is
  // in then rather than the one before.
  virtual void ShowNow() = 0;
  // Ends the process at once. A fake returns; the controller does nothing
  // more after calling it.
  virtual void EndProcess(int code) = 0;
};

// What the settings file gives the window as it opens.
struct StoredSettings {
  std::string targetDir;
  NetworkSetting setting;
  // Empty when the line keeps the text it has.
  std::string freeSpaceLine;
};

// Everything outside the window.
class IDialogServices {
 public:
  virtual ~IDialogServices() = default;
  // The run: speed limit in bytes a second (0 none), then StartDownload.
  virtual bool StartDownload(const std::string& targetDir, uint64_t speedLimit) = 0;
  // A run of kind RUN_KIND_VERIFY or RUN_KIND_REPAIR over the folder, once
  // the run before it has ended; refused like StartDownload.
  virtual bool StartCheck(const std::string& targetDir, uint64_t speedLimit, uint32_t runKind) = 0;
  // What the last verify or repair found and did, read once it has ended.
  virtual VerifyReport CheckReport() = 0;
  // After a refused start: another run (this program's or another
  // process's) holds the folder.
  virtual bool FolderInUse() = 0;
  // An installed game: a folder a run finished (see HoldsCompleteInstall).
  virtual bool HoldsCompleteInstall(const std::string& dir) = 0;
  // What the last run of kind RUN_KIND_UPDATE_CHECK found, once it ended.
  virtual UpdatePlan UpdatePlanned() = 0;
  // The bytes the last run fetched, read once it has ended.
  virtual uint64_t FetchedBytes() = 0;
  // The free space the update asks for: the plan's, or the figure the
  // tests put in its place.
  virtual uint64_t UpdateSpaceNeeded(const UpdatePlan& plan) = 0;
  virtual void SetSpeedLimit(uint64_t bytesPerSecond) = 0;
  // Starts the pause thread when a main thread runs.
  virtual void StartPause() = 0;
  virtual void GetProgress(DownloadProgress& progress) = 0;
  virtual uint32_t GetElapsedSeconds() = 0;
  virtual void ClearElapsed() = 0;
  // The folder rules with their required space.
  virtual DirectoryCheck CheckDirectory(const std::string& dir) = 0;
  // The folder rules without the space rule.
  virtual DirectoryCheck CheckFolder(const std::string& dir) = 0;
  // Read-only, not there (its attributes cannot be read), or no file can
  // be made in it.
  virtual bool IsReadOnlyFolder(const std::string& dir) = 0;
  virtual double FreeSpaceGB(const std::string& dir) = 0;
  virtual double RequiredSpaceGB() = 0;
  // Installation.
  virtual ExtractStep ExtractNextPackage(const std::string& targetDir) = 0;
  virtual int ExtractionProgress() = 0;  // 0-10000
  // The archive just started (from 1) and the archives in all.
  virtual void ExtractionPosition(uint32_t* started, uint32_t* count) = 0;
  virtual bool LaunchInstaller(const std::string& targetDir) = 0;
  virtual void StartInstallReport() = 0;
  // True when no report runs (any more) within the limit.
  virtual bool WaitInstallReport(unsigned milliseconds) = 0;
  virtual void RegisterInstallation(const std::string& targetDir, bool desktopShortcut) = 0;
  virtual void CreateContinueShortcut() = 0;
  virtual void DeleteContinueShortcut() = 0;
  // Settings. The controller holds the folder and the option block; these
  // read and write the file and keep no copy.
  virtual StoredSettings LoadSettings() = 0;
  virtual void SaveSettings(const std::string& targetDir, const NetworkSetting& setting) = 0;
  virtual void RegisterAutoRun(const NetworkSetting& setting) = 0;
  virtual void UnregisterAutoRun() = 0;
  // Telemetry and the updater.
  virtual void PostEvent(int32_t seconds, const std::string& name) = 0;
  virtual bool StartUpdaterDownload(const std::string& targetDir, const NetworkSetting& setting) = 0;
  virtual void StopUpdater() = 0;
  // Reads what the updater sent: Progress with the latest report, Silent
  // while it runs and said nothing new, Ended once its process is gone.
  virtual UpdaterReport PollUpdater(DownloadProgress& progress) = 0;
  // The clock of the install timing.
  virtual int64_t PerformanceCounter() = 0;
  virtual int64_t PerformanceFrequency() = 0;
};

// The program-wide mode setting that nothing turns on.
constexpr uint32_t kProgramPackageType = PACKAGE_TYPE_PER_FILE;

// A successful launch waits this long for the install report under way.
constexpr unsigned kReportWaitBeforeExitMs = 3000;

// A repair that would fetch more than this asks first.
constexpr uint64_t kRepairAskAboveBytes = 100ull * 1024 * 1024;

// The failure box's text: the stage that failed, then the cause in plain
// words and the first failing files, when the run knows them.
std::string FailureBoxText(const DownloadProgress& progress);

// Writes the channel tag into "Data/xvedf" under dir; failures are ignored.
void WriteChannelTag(const std::string& dir);
extern const char kChannelTag[];

class CMainDialogController {
 public:
  CMainDialogController(IMainDialogView& view, IDialogServices& services, bool startFlag);

  void OnInitDialog();
  void OnStartButton();
  bool CheckAndStartDownload();
  void OnTimer();
  void OnDownloadComplete();
  void OnClose();
  void OnBrowse();
  void OnEditChange(const std::string& text);
  void OnOpenDirectory();
  void OnNetworkSettings();
  // The settings menu's verify and repair: reads the folder, asks before a
  // large fetch, repairs as a run of its own and says what it did.
  void OnVerifyAndRepair();
  void OnMinimise();
  // The notification-area menu's exit.
  void OnTrayExit();

  ShellState shellState() const { return m_shellState; }
  const std::string& targetDir() const { return m_targetDir; }
  const NetworkSetting& setting() const { return m_setting; }
  const std::vector<int64_t>& installSegments() const { return m_installSegments; }
  uint32_t lastState() const { return m_lastState; }
  bool installing() const { return m_installing; }
  bool repairing() const { return m_repair != RepairStage::None; }
  // An installed game found at start: its check, the update offered, run
  // and done.
  enum class InstalledStage { None, Checking, UpToDate, CheckFailed, UpdateOffered, Updating, Updated };
  InstalledStage installedStage() const { return m_installed; }

 private:
  void UpdateStartButton();
  void ShowStatus(uint32_t state, const DownloadProgress& progress);
  std::string FittedStatusLine(const DownloadProgress& progress);
  void ShowWaitingForNetwork(const DownloadProgress& progress);
  void ShowPaused();
  void ShowAllDone();
  void ShowFailed();
  void ShowExtracting();
  void OnUpdaterTimer();
  void ShowUpdaterEnded();
  void CloseInstallTiming();
  int32_t InstallAndDownloadSeconds() const;
  void LaunchGame();
  bool ConfirmClose();
  void ExitIdle();
  void Prompt(int entry, PromptKind kind);
  void PromptStartRefused();
  uint64_t SpeedLimit() const { return DownloadSpeedLimit(m_setting); }
  enum class RepairStage { None, Verifying, Repairing };
  bool StartRepairStage(RepairStage stage);
  bool ResumeRun();
  void OnVerifyDone();
  bool ConfirmRepair(const VerifyReport& report);
  void EndRepair(const std::string& text, const std::string& line, ShellState state);
  void FinishRepair();
  // The installed game (installed_game.cpp).
  void StartUpdateCheck();
  void OnUpdateCheckTimer();
  void OfferUpdate();
  void AbandonInstalledGame();
  bool UpdateChosen() const;
  bool InstalledGameAtRest() const;
  bool CheckUpdateSpace();
  void NoteRunFetched(uint32_t state);
  void FinishUpdate();

  IMainDialogView& m_view;
  IDialogServices& m_services;
  bool m_startFlag;
  bool m_reportStarted = false;
  // The folder and the option block the window shows: their one copy,
  // handed to the services with each call that needs them.
  std::string m_targetDir;
  NetworkSetting m_setting;
  ShellState m_shellState = SHELL_STATE_IDLE;
  int64_t m_frequency;
  int64_t m_installStartTicks = 0;
  std::vector<int64_t> m_installSegments;
  uint32_t m_downloadSeconds = 0;
  bool m_installing = false;
  bool m_installTiming = false;
  DownloadProgress m_progress;
  // The last snapshot of a download, for the panel of a paused run (the
  // engine's counters start again with the next run).
  DownloadProgress m_lastDownloading;
  uint32_t m_lastState = 15;
  // The autorun start handed the download to the updater program.
  bool m_updaterRun = false;
  bool m_updaterReported = false;
  // The updater succeeded: the timer installs what it fetched.
  bool m_installAfterUpdater = false;
  // Which run of a verify and repair is under way: a resume or a retry
  // starts that again, and its end leads to the next step, not to a launch.
  RepairStage m_repair = RepairStage::None;
  InstalledStage m_installed = InstalledStage::None;
  // The check's plan, and what the update's runs fetched so far.
  UpdatePlan m_plan;
  uint64_t m_updateFetched = 0;
  // What the repair's runs received: a rebuild by blocks fetches far less
  // than the damaged files' sizes.
  uint64_t m_repairFetched = 0;
};

}  // namespace VodoZorezire
