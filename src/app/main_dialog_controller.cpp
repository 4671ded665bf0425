// The main dialog's decisions without a window: the big button in each
// shell state and the one-second step that watches the run.
#include "app/main_dialog_controller.h"

#include <cstdio>
#include <utility>

#include "app/main_dialog_shared.h"
#include "app/progress_details.h"
#include "settings/res_strings.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "support/file_utils.h"

namespace VodoZorezire {

using main_dialog::Entry;
using main_dialog::kInstallDone;
using main_dialog::kNoState;

// WriteChannelTag writes this tag as it stands; an empty tag would make that function write
// nothing.
const char kChannelTag[] = "DjJosnr=";

namespace {

// Fixed texts shown as they are; the window's other words come from the resource strings through
// Entry.
const char kCloseQuestion[] = "关闭后如需继续下载，请重新运行，默认选择为同一目录自动续传，确定关闭？\n";
const char kCloseCaption[] = "取消确认";
const char kErrorCaption[] = "错误";
const char kInstallPaused[] = "安装已暂停";
const char kArchiveDownloaded[] = "客户端压缩包下载完毕！";
const char kUpdaterBusy[] = "正在后台更新…";
const char kUpdaterEnded[] = "后台更新已结束";
const char kFailedTitle[] = "下载失败";
const char kReadyTitle[] = "游戏已就绪";
const char kReadyText[] = "安装完成，正在启动游戏。";
}  // namespace

namespace {

// The cause in a sentence, "" when the stage's own words say all there is.
std::string CauseSentence(const RunFailure& failure) {
  // A known server goes in full-width parentheses so that the unreachable and certificate
  // sentences can take it through one %s. With no server, "" is passed and the sentence reads
  // without it.
  const std::string server = failure.server.empty() ? std::string() : "（" + failure.server + "）";
  char text[1024];
  // None and Other fall through to the empty string, and FailureBoxText then adds no cause line
  // under the engine's own error text.
  switch (failure.cause) {
    case FailureCause::Unreachable:
      std::snprintf(text, sizeof text, Entry(strings::kCauseUnreachable).c_str(), server.c_str());
      return text;
    case FailureCause::CertificateUntrusted:
      std::snprintf(text, sizeof text, Entry(strings::kCauseCertificate).c_str(), server.c_str());
      return text;
    case FailureCause::NoSuchFile:
      return Entry(strings::kCauseNoSuchFile);
    case FailureCause::DiskFull:
      return Entry(strings::kCauseDiskFull);
    case FailureCause::Damaged:
      return Entry(strings::kCauseDamaged);
    case FailureCause::SignatureInvalid:
      return Entry(strings::kCauseSignature);
    case FailureCause::Proxy:
      return Entry(strings::kProxyFailed);
    case FailureCause::InUse:
      return Entry(strings::kCauseInUse);
    case FailureCause::ReadOnly:
      return Entry(strings::kCauseReadOnly);
    case FailureCause::None:
    case FailureCause::Other:
      break;
  }
  return std::string();
}

}  // namespace

// Builds the failure box text from the engine's error text, the cause sentence if there is one, a
// header with one line per named file, and a count line when more files failed than are named.
// Example: fileCount 12 with 5 names gives the header, five names, then the count sentence filled
// with 12.
std::string FailureBoxText(const DownloadProgress& progress) {
  const RunFailure& failure = progress.failure;
  std::string text = progress.errorText;
  const std::string cause = CauseSentence(failure);
  if (!cause.empty()) text += "\n" + cause;
  // Without named files there is no header and no count line, whatever fileCount holds.
  if (failure.files.empty()) return text;
  text += "\n" + Entry(strings::kFailedFiles);
  for (const std::string& name : failure.files) text += "\n" + name;
  if (failure.fileCount > failure.files.size()) {
    char count[256];
    std::snprintf(count, sizeof count, Entry(strings::kFailedFileCount).c_str(), failure.fileCount);
    text += "\n" + std::string(count);
  }
  return text;
}

// Makes <dir>/Data when it is not a directory and overwrites the file xvedf in it with the tag. A
// file that cannot be opened is passed over without a word. CheckAndStartDownload calls this
// before each start.
void WriteChannelTag(const std::string& dir) {
  if (kChannelTag[0] == '\0') return;
  const std::string folder = dir + platform::NativeSeparator() + "Data";
  if (!platform::IsDirectory(folder)) platform::CreateDirectoryOne(folder);
  FILE* file = std::fopen((folder + platform::NativeSeparator() + "xvedf").c_str(), "w");
  if (!file) return;
  std::fputs(kChannelTag, file);
  std::fclose(file);
}

CMainDialogController::CMainDialogController(IMainDialogView& view, IDialogServices& services, bool startFlag)
    : m_view(view), m_services(services), m_startFlag(startFlag), m_frequency(services.PerformanceFrequency()) {
  // The frequency divides tick differences into seconds in CloseInstallTiming and
  // OnDownloadComplete. Forcing it to at least 1 keeps a zero or negative report from dividing by
  // zero.
  if (m_frequency <= 0) m_frequency = 1;
}

// Loads the stored folder and network setting. With the start flag and an updater that agrees to
// start, the window goes straight to running and OnTimer is handed to the updater. Otherwise the
// installed game's check is tried, which does nothing unless the folder holds a finished install.
void CMainDialogController::OnInitDialog() {
  StoredSettings stored = m_services.LoadSettings();
  m_targetDir = std::move(stored.targetDir);
  m_setting = stored.setting;
  m_view.SetFolder(m_targetDir);
  if (!stored.freeSpaceLine.empty()) m_view.SetFreeSpaceLine(stored.freeSpaceLine);
  m_view.HideProgressBar();
  if (m_startFlag && m_services.StartUpdaterDownload(m_targetDir, m_setting)) {
    m_view.ShowRunControls();
    m_shellState = SHELL_STATE_RUNNING;
    UpdateStartButton();
    // Until the updater tells how far it is (ours does, the legacy one
    // never), the window says it works rather than that it is about to.
    m_updaterRun = true;
    m_view.SetStatusLine(kUpdaterBusy);
    m_view.SetProgressMoving(true);
    m_view.SetTaskbarProgress(TaskbarState::Indeterminate, 0);
    return;
  }
  StartUpdateCheck();
}

// The update face shows only while idle with an update offered or under way. Every other case
// shows the face for the shell state.
void CMainDialogController::UpdateStartButton() {
  if (m_shellState == SHELL_STATE_IDLE && UpdateChosen())
    m_view.SetUpdateFace();
  else
    m_view.SetStartFace(m_shellState);
}

void CMainDialogController::Prompt(int entry, PromptKind kind) {
  m_view.Ask(Entry(entry), Entry(strings::kPromptCaption), kind);
}

// Idle starts a run or the offered update, running pauses, paused resumes, and done launches. Only
// idle and paused reach the end, which turns the timer on and posts "begin" or "resume". The other
// states return earlier.
void CMainDialogController::OnStartButton() {
  if (m_targetDir.empty()) {
    Prompt(strings::kChooseSavePath, PromptKind::Ok);
    return;
  }
  const char* event = "resume";
  switch (m_shellState) {
    case SHELL_STATE_IDLE:
      if (!CheckAndStartDownload()) return;
      if (m_installed == InstalledStage::UpdateOffered) {
        m_installed = InstalledStage::Updating;
        // A new update counts from zero, so FinishUpdate's figure covers only the runs
        // NoteRunFetched adds up for this update.
        m_updateFetched = 0;
      }
      m_shellState = SHELL_STATE_RUNNING;
      // With kNoState, the first timer step takes any state as new. A pause or failure of the new
      // run is then handled even when it equals the last run's end.
      m_lastState = kNoState;
      m_view.ShowRunControls();
      m_view.SetProgressRange(0, 10000);
      event = "begin";
      break;
    case SHELL_STATE_RUNNING:
      // While unpacking there is no engine run to pause. Stopping the timer stops
      // OnDownloadComplete's steps, and the unpacking time so far is closed as one segment.
      if (!m_installing) {
        // The pause completes on the timer, once the engine reports Paused.
        m_view.EnableStartButton(false);
        m_shellState = SHELL_STATE_PAUSED;
        m_services.StartPause();
        return;
      }
      m_shellState = SHELL_STATE_PAUSED;
      m_view.SetTimer(false);
      UpdateStartButton();
      m_view.SetStatusLine(kInstallPaused);
      m_view.SetTaskbarProgress(TaskbarState::Paused, m_services.ExtractionProgress());
      if (m_installTiming) CloseInstallTiming();
      m_services.PostEvent(InstallAndDownloadSeconds(), "pause_uz");
      return;
    case SHELL_STATE_PAUSED:
      // Resuming an unpacking only restarts the timer below; the extractor then goes on from where
      // it stopped.
      if (m_installing) {
        m_shellState = SHELL_STATE_RUNNING;
        break;
      }
      if (!ResumeRun()) {
        PromptStartRefused();
        return;
      }
      m_shellState = SHELL_STATE_RUNNING;
      m_lastState = kNoState;
      break;
    case SHELL_STATE_DONE:
      // Starting a game that was installed before is no install of ours.
      if (m_installed == InstalledStage::None || m_installed == InstalledStage::Updated)
        m_services.PostEvent(InstallAndDownloadSeconds(), "succeed");
      m_services.UnregisterAutoRun();
      m_setting.EnableAutoRun = false;
      m_view.HideFolder();
      LaunchGame();
      return;
  }
  UpdateStartButton();
  m_view.SetTimer(true);
  m_services.PostEvent(0, event);
}

// After a launch, the process waits up to kReportWaitBeforeExitMs for the install report thread
// and then ends. If the launch fails, a warning names the launcher for a manual start and the
// window stays.
void CMainDialogController::LaunchGame() {
  if (m_services.LaunchInstaller(m_targetDir)) {
    // The report would otherwise die with the process almost every time.
    // The window shows its finished state while it waits.
    m_view.ShowNow();
    m_services.WaitInstallReport(kReportWaitBeforeExitMs);
    m_view.EndProcess(0);
    return;
  }
  char text[512];
  std::snprintf(text, sizeof text, "启动安装程序失败！请手动双击下载目录下的%s进行安装!", "Launcher.exe");
  m_view.Ask(text, Entry(strings::kPromptCaption), PromptKind::Warning, true);
}

// An update checks only that the folder is usable (CheckFolder) and then applies its own space
// rule. A fresh download applies the whole game's space rule through CheckDirectory. Each refusal
// shows its own prompt and returns false.
bool CMainDialogController::CheckAndStartDownload() {
  // An update asks for the space it writes, checked below.
  const bool update = UpdateChosen();
  switch (update ? m_services.CheckFolder(m_targetDir) : m_services.CheckDirectory(m_targetDir)) {
    case DirectoryCheck::Usable:
      break;
    case DirectoryCheck::NotADrivePath:
    case DirectoryCheck::CannotCreate:
      Prompt(strings::kFolderMissing, PromptKind::Error);
      return false;
    case DirectoryCheck::NotEnoughSpace: {
      char text[1024];
      std::snprintf(text, sizeof text, Entry(strings::kNotEnoughSpace).c_str(), GetRequiredSpaceText().c_str());
      m_view.Ask(text, Entry(strings::kPromptCaption), PromptKind::Error);
      return false;
    }
    case DirectoryCheck::NotWritable:
      m_view.ShowReadOnlyNotice();
      return false;
  }
  if (update && !CheckUpdateSpace()) return false;
  WriteChannelTag(m_targetDir);
  // A refused start is told apart by PromptStartRefused: another run holding the folder, or a
  // plain failure.
  if (m_services.StartDownload(m_targetDir, SpeedLimit())) return true;
  PromptStartRefused();
  return false;
}

void CMainDialogController::PromptStartRefused() {
  if (!m_services.FolderInUse()) {
    Prompt(strings::kStartFailed, PromptKind::Ok);
    return;
  }
  char text[1024];
  std::snprintf(text, sizeof text, Entry(strings::kFolderInUse).c_str(), m_targetDir.c_str());
  m_view.Ask(text, Entry(strings::kPromptCaption), PromptKind::Error);
}

// The room and the width measure both come from the view, so the line is cut in the window's own
// font.
std::string CMainDialogController::FittedStatusLine(const DownloadProgress& progress) {
  return FitStatusLine(progress, m_view.StatusLineRoom(),
                       [this](const std::string& text) { return m_view.StatusTextWidth(text); });
}

// The network went away: the line says so and how long the run has waited;
// the bar and the panel keep what is done, and the player may still pause.
void CMainDialogController::ShowWaitingForNetwork(const DownloadProgress& progress) {
  m_view.SetStatusLine(FormatStatusText(progress, 0, std::string()));
  // progress is a fraction, scaled to the bar's 0..10000 range: 0.4237 gives 4237.
  m_view.SetProgressPos(static_cast<int>(progress.progress * 10000));
  m_view.SetProgressDetails(FormatProgressDetails(progress, true));
  m_view.SetTaskbarProgress(TaskbarState::Paused, static_cast<int>(progress.progress * 10000));
}

// The status line carries the smoothed speed of what arrives (it follows a
// new limit within seconds) and a name shortened to the bar.
void CMainDialogController::ShowStatus(uint32_t state, const DownloadProgress& progress) {
  const int position = static_cast<int>(progress.progress * 10000);
  switch (state) {
    case DOWNLOAD_STATE_DOWNLOADING:
    case DOWNLOAD_STATE_VERIFYING:
      m_view.SetStatusLine(FittedStatusLine(progress));
      m_view.SetProgressPos(position);
      m_view.SetProgressDetails(FormatProgressDetails(progress, false));
      m_view.SetTaskbarProgress(TaskbarState::Normal, position);
      // Only downloading and verifying steps are kept as the last figures. ShowPaused, ShowFailed
      // and ShowAllDone draw on them because the engine's counters are cleared by the time those
      // states arrive.
      m_lastDownloading = progress;
      break;
    case DOWNLOAD_STATE_MERGING:
      // The button is disabled during merging, so no pause can be asked of it then.
      m_view.EnableStartButton(false);
      m_view.SetStatusLine(FittedStatusLine(progress));
      m_view.SetProgressPos(position);
      m_view.SetTaskbarProgress(TaskbarState::Normal, position);
      break;
    case DOWNLOAD_STATE_WAITING_FOR_NETWORK:
      ShowWaitingForNetwork(progress);
      break;
    case DOWNLOAD_STATE_SUCCEEDED:
      // While archives unpack, the timer keeps running and the state stays Succeeded. This guard
      // keeps each later tick from redrawing and from reading the elapsed seconds again.
      if (m_lastState == DOWNLOAD_STATE_SUCCEEDED) break;
      m_view.SetStatusLine(DownloadStateText(state));
      ShowAllDone();
      m_downloadSeconds = m_services.GetElapsedSeconds();
      break;
    default:
      m_view.SetStatusLine(DownloadStateText(state));
      break;
  }
}

// The engine has cleared its counters by now; the last figures seen, with
// everything done, stay under the bar while the archives are unpacked.
void CMainDialogController::ShowAllDone() {
  // A total of 0 means no downloading step was seen, so the panel is cleared rather than filled
  // with zeros.
  if (m_lastDownloading.totalBytes == 0) {
    m_view.SetProgressDetails(std::string());
    return;
  }
  // Example: last seen at file 3 of 8 and 1.2 of 5 GB, the panel shows 8 of 8 and 5 of 5 GB.
  DownloadProgress done = m_lastDownloading;
  done.doneBytes = done.totalBytes;
  done.currentIndex = done.fileCount;
  done.filesDone = done.fileCount;
  m_view.SetProgressDetails(FormatProgressDetails(done, true));
}

void CMainDialogController::ShowPaused() {
  m_view.SetProgressDetails(FormatProgressDetails(m_lastDownloading, true));
  m_view.SetTaskbarProgress(TaskbarState::Paused, static_cast<int>(m_lastDownloading.progress * 10000));
}

void CMainDialogController::ShowFailed() {
  m_view.SetTaskbarProgress(TaskbarState::Error, static_cast<int>(m_lastDownloading.progress * 10000));
  m_view.NotifyFromTray(kFailedTitle, m_progress.errorText, true);
}

// The updater's success is installed as our own run's is (archives, pause,
// registration, the continue shortcut gone) before the game is offered;
// otherwise the window is ready for a download of its own.
void CMainDialogController::ShowUpdaterEnded() {
  // Only an updater that reported at least once, and whose last report said Succeeded, leads to
  // unpacking. An updater that never reported or ended otherwise leaves the window idle for a
  // download of its own. With m_installAfterUpdater set, each later tick goes to
  // OnDownloadComplete.
  m_updaterRun = false;
  if (m_updaterReported && m_progress.state == DOWNLOAD_STATE_SUCCEEDED) {
    m_installAfterUpdater = true;
    m_lastDownloading = m_progress;
    m_view.SetProgressMoving(false);
    m_view.EnableStartButton(true);
    m_view.SetProgressPos(10000);
    m_view.SetStatusLine(DownloadStateText(DOWNLOAD_STATE_SUCCEEDED));
    OnDownloadComplete();
    return;
  }
  m_view.SetTimer(false);
  m_view.SetProgressMoving(false);
  m_view.SetTaskbarProgress(TaskbarState::None, 0);
  m_view.EnableStartButton(true);
  m_shellState = SHELL_STATE_IDLE;
  UpdateStartButton();
  m_view.SetStatusLine(kUpdaterEnded);
}

// The updater has the download: its reports are shown as a run of our own;
// an updater that reports nothing leaves the bar moving.
void CMainDialogController::OnUpdaterTimer() {
  DownloadProgress report;
  switch (m_services.PollUpdater(report)) {
    case UpdaterReport::Progress:
      // The first report stops the moving bar; from then on the bar shows the reported position.
      if (!m_updaterReported) m_view.SetProgressMoving(false);
      m_updaterReported = true;
      m_progress = report;
      // Downloading and merging go through ShowStatus, which also keeps downloading figures as the
      // last seen. Every other state shows only its name, and a success also fills the bar and
      // panel.
      if (report.state == DOWNLOAD_STATE_DOWNLOADING || report.state == DOWNLOAD_STATE_MERGING) {
        ShowStatus(report.state, report);
        break;
      }
      m_view.SetStatusLine(DownloadStateText(report.state));
      if (report.state == DOWNLOAD_STATE_SUCCEEDED) {
        m_view.SetProgressPos(10000);
        m_view.SetProgressDetails(FormatProgressDetails(report, true));
      }
      break;
    case UpdaterReport::Silent:
      break;
    case UpdaterReport::Ended:
      ShowUpdaterEnded();
      break;
  }
}

// The order decides who owns the tick. The updater's run comes first, then unpacking after the
// updater, then the installed game's check, and last the engine run of our own.
void CMainDialogController::OnTimer() {
  if (m_updaterRun) {
    OnUpdaterTimer();
    return;
  }
  if (m_installAfterUpdater) return OnDownloadComplete();
  if (m_installed == InstalledStage::Checking) {
    OnUpdateCheckTimer();
    return;
  }
  m_services.GetProgress(m_progress);
  const uint32_t state = m_progress.state;
  // This must run before m_lastState is replaced at the end, since it adds fetched bytes only when
  // the state changes.
  NoteRunFetched(state);
  // A verify's success goes to OnVerifyDone before the common success path, so a verify never
  // starts unpacking.
  if (m_repair == RepairStage::Verifying && state == DOWNLOAD_STATE_SUCCEEDED) {
    OnVerifyDone();
    return;
  }
  ShowStatus(state, m_progress);
  // Acting only on the change into Paused keeps the event and the elapsed time from repeating on
  // later ticks.
  if (state == DOWNLOAD_STATE_PAUSED && m_lastState != DOWNLOAD_STATE_PAUSED) {
    m_view.SetTimer(false);
    m_view.EnableStartButton(true);
    UpdateStartButton();
    m_downloadSeconds = m_services.GetElapsedSeconds();
    m_services.PostEvent(static_cast<int32_t>(m_downloadSeconds), "pause_dl");
    ShowPaused();
  }
  bool retry = false;
  const bool repairRun = m_repair != RepairStage::None;
  if (state == DOWNLOAD_STATE_FAILED && m_lastState != DOWNLOAD_STATE_FAILED) {
    // repairRun was taken above, so clearing the repair stage here still lets a retry choose the
    // repair over a plain start.
    m_repair = RepairStage::None;
    m_view.SetTimer(false);
    m_downloadSeconds = m_services.GetElapsedSeconds();
    m_services.ClearElapsed();
    m_services.PostEvent(static_cast<int32_t>(m_downloadSeconds), "fail");
    ShowFailed();
    // The button behind the box offers a start, not a pause of what ended.
    m_shellState = SHELL_STATE_IDLE;
    UpdateStartButton();
    // Only the box's Retry answer sets retry.
    retry = m_view.ShowFailure(FailureBoxText(m_progress), kErrorCaption, m_progress.failure.logPath) ==
            FailureAnswer::Retry;
  }
  if (state == DOWNLOAD_STATE_SUCCEEDED) OnDownloadComplete();
  m_lastState = state;
  // Once the failure is recorded as seen: the new run's own failure, however
  // soon it comes, gets its box.
  if (retry && repairRun) {
    OnVerifyAndRepair();
  } else if (retry) {
    OnStartButton();
  }
}

// Ticks are divided into whole seconds, so each segment loses its fraction. Example: 25,000,000
// ticks at 10,000,000 a second gives 2.
void CMainDialogController::CloseInstallTiming() {
  m_installTiming = false;
  m_installSegments.push_back((m_services.PerformanceCounter() - m_installStartTicks) / m_frequency);
}

// Sums the unpacking segments and the download seconds, each narrowed to int32_t.
int32_t CMainDialogController::InstallAndDownloadSeconds() const {
  int32_t sum = 0;
  for (int64_t seconds : m_installSegments) sum += static_cast<int32_t>(seconds);
  return sum + static_cast<int32_t>(m_downloadSeconds);
}

// Which archive of how many: unpacking takes minutes, and a line that stays
// the same for all of them looks stuck.
void CMainDialogController::ShowExtracting() {
  // Example: the 3rd archive of 7 started gives the line's tail " (3/7)".
  const int position = m_services.ExtractionProgress();
  uint32_t started = 0, count = 0;
  m_services.ExtractionPosition(&started, &count);
  char counter[48];
  std::snprintf(counter, sizeof counter, " (%u/%u)", started, count);
  m_view.SetProgressPos(position);
  m_view.SetStatusLine(Entry(strings::kExtracting) + counter);
  m_view.SetTaskbarProgress(TaskbarState::Normal, position);
}

void CMainDialogController::OnDownloadComplete() {
  // For this package type the downloaded archive is the end product. Nothing is unpacked, and the
  // process ends once the prompt is answered.
  if (kProgramPackageType == PACKAGE_TYPE_PACKAGE) {
    m_shellState = SHELL_STATE_DONE;
    m_view.SetTimer(false);
    UpdateStartButton();
    m_services.DeleteContinueShortcut();
    m_services.PostEvent(static_cast<int32_t>(m_downloadSeconds), "succeed");
    m_view.Ask(kArchiveDownloaded, "提示", PromptKind::Ok, true);
    m_view.EndProcess(0);
    return;
  }
  m_installing = true;
  // Only the first step of an unpacking sets the start. A pause closes the segment and clears
  // m_installTiming, so a resume starts a new segment.
  if (!m_installTiming) {
    m_installTiming = true;
    m_installStartTicks = m_services.PerformanceCounter();
  }
  // Called once a tick. Started and Busy mean more archives remain, so the method returns and
  // waits for the next tick; any other step ends the unpacking.
  const ExtractStep step = m_services.ExtractNextPackage(m_targetDir);
  if (step == ExtractStep::Started) ShowExtracting();
  if (step == ExtractStep::Started || step == ExtractStep::Busy) return;

  // An archive that failed is kept and named in the log; the rest of the
  // installation goes on, as the launcher can repair what is missing.
  m_installSegments.push_back((m_services.PerformanceCounter() - m_installStartTicks) / m_frequency);
  m_installing = false;
  if (m_repair == RepairStage::Repairing) {
    FinishRepair();
    return;
  }
  if (m_installed == InstalledStage::Updating) {
    FinishUpdate();
    return;
  }
  // The install report is started at most once for the controller's life.
  if (!m_reportStarted) {
    m_services.StartInstallReport();
    m_reportStarted = true;
  }
  m_shellState = SHELL_STATE_DONE;
  m_setting.EnableAutoRun = false;
  UpdateStartButton();
  m_view.SetTimer(false);
  m_view.SetStatusLine(kInstallDone);
  m_view.SetTaskbarProgress(TaskbarState::None, 0);
  m_view.NotifyFromTray(kReadyTitle, m_installAfterUpdater ? kInstallDone : kReadyText, false);
  // The size registered is our run's file list, or the updater's last reported size when that list
  // is empty.
  m_services.RegisterInstallation(m_targetDir, m_setting.bCreateShortcut);
  m_services.SaveSettings(m_targetDir, m_setting);
  // The updater's run started unasked (at sign-in): the player starts the game.
  if (!m_installAfterUpdater) OnStartButton();
  m_installAfterUpdater = false;
}

bool CMainDialogController::ConfirmClose() { return m_view.Ask(kCloseQuestion, kCloseCaption, PromptKind::YesNo); }

void CMainDialogController::ExitIdle() {
  m_services.StopUpdater();
  m_view.EndProcess(0);
}

// Settings are saved in every case, even when the close is declined. Closing a running or paused
// run registers autorun, posts the elapsed time and leaves the continue shortcut. Closing when
// done removes autorun.
void CMainDialogController::OnClose() {
  m_services.SaveSettings(m_targetDir, m_setting);
  switch (m_shellState) {
    case SHELL_STATE_DONE:
      m_services.UnregisterAutoRun();
      ExitIdle();
      return;
    case SHELL_STATE_IDLE:
      ExitIdle();
      return;
    case SHELL_STATE_RUNNING:
    case SHELL_STATE_PAUSED:
      if (!ConfirmClose()) return;
      m_services.RegisterAutoRun(m_setting);
      m_downloadSeconds = m_services.GetElapsedSeconds();
      m_services.ClearElapsed();
      m_services.PostEvent(static_cast<int32_t>(m_downloadSeconds), "close");
      m_services.CreateContinueShortcut();
      ExitIdle();
      return;
  }
}

// Unlike OnClose, this saves settings only once the exit is going ahead. It posts no close event
// and makes no continue shortcut.
void CMainDialogController::OnTrayExit() {
  switch (m_shellState) {
    case SHELL_STATE_DONE:
      m_services.UnregisterAutoRun();
      break;
    case SHELL_STATE_RUNNING:
    case SHELL_STATE_PAUSED:
      if (!ConfirmClose()) return;
      m_services.RegisterAutoRun(m_setting);
      break;
    case SHELL_STATE_IDLE:
      break;
  }
  m_services.SaveSettings(m_targetDir, m_setting);
  ExitIdle();
}

void CMainDialogController::OnBrowse() {
  for (;;) {
    std::string chosen;
    if (!m_view.BrowseForFolder(Entry(strings::kChooseSavePath), &chosen)) return;
    // Any chosen folder ends the installed game's window first, even one refused below.
    AbandonInstalledGame();
    m_targetDir = chosen;
    if (m_services.IsReadOnlyFolder(m_targetDir)) {
      m_view.ShowReadOnlyNotice();
      continue;
    }
    m_view.SetFolder(m_targetDir);
    const double gb = m_services.FreeSpaceGB(m_targetDir);
    if (gb < m_services.RequiredSpaceGB()) {
      m_targetDir = Entry(strings::kChooseSavePath);
      m_view.SetFolder(m_targetDir);
      char text[1024];
      std::snprintf(text, sizeof text, Entry(strings::kNotEnoughSpace).c_str(), GetRequiredSpaceText().c_str());
      m_view.Ask(text, Entry(strings::kPromptCaption), PromptKind::Error);
      return;
    }
    const char separator = platform::NativeSeparator();
    if (m_targetDir.empty() || m_targetDir.back() != separator) m_targetDir += separator;
    m_targetDir += Entry(strings::kGameFolder);
    m_view.SetFolder(m_targetDir);
    m_view.SetFreeSpaceLine(FormatFreeSpaceLine(gb));
    return;
  }
}

// Typing is taken only while idle; in any other state the field is put back to the folder in use.
void CMainDialogController::OnEditChange(const std::string& text) {
  // The installed game's window lets another folder be typed: a new install.
  if (text != m_targetDir && InstalledGameAtRest()) AbandonInstalledGame();
  if (m_shellState == SHELL_STATE_IDLE) {
    m_targetDir = text;
    return;
  }
  if (text != m_targetDir) m_view.RestoreFolder(m_targetDir);
}

void CMainDialogController::OnOpenDirectory() { m_view.OpenFolder(m_targetDir); }

// The setting is edited on a copy, so a cancel changes nothing. The new limit reaches the context
// at once, and turning autorun off removes its registration now.
void CMainDialogController::OnNetworkSettings() {
  NetworkSetting copy = m_setting;
  if (!m_view.EditNetworkSettings(copy)) return;
  m_setting = copy;
  m_services.SetSpeedLimit(SpeedLimit());
  if (!m_setting.EnableAutoRun) m_services.UnregisterAutoRun();
}

// During a running or paused run the window goes to the tray, so the run stays out of sight;
// otherwise it minimises.
void CMainDialogController::OnMinimise() {
  if (m_shellState == SHELL_STATE_RUNNING || m_shellState == SHELL_STATE_PAUSED)
    m_view.HideToTray();
  else
    m_view.Minimise();
}

}  // namespace VodoZorezire
