// The main dialog's verify and repair: the verify started, a paused repair
// resumed as one, the question before a large repair, and the box that says
// what was found and done.
#include <cstdio>
#include <string>

#include "app/main_dialog_controller.h"
#include "app/main_dialog_shared.h"
#include "app/progress_details.h"
#include "settings/res_strings.h"

namespace VodoZorezire {

using main_dialog::Entry;
using main_dialog::kInstallDone;
using main_dialog::kNoState;

namespace {

std::string FormatEntry(int id, unsigned long long first, unsigned long long second = 0,
                        const std::string& megabytes = std::string()) {
  char text[1024];
  std::snprintf(text, sizeof text, Entry(id).c_str(), first, second, megabytes.c_str());
  return text;
}

// The player's own files in the folder are never touched; the box says so,
// so that nobody wonders why they were not "repaired".
std::string WithUnlisted(std::string text, const VerifyReport& report) {
  if (report.unlisted.empty()) return text;
  return text + "\n" + FormatEntry(strings::kRepairUnlisted, report.unlisted.size());
}

}  // namespace

void CMainDialogController::OnVerifyAndRepair() {
  if (m_targetDir.empty()) {
    Prompt(strings::kChooseSavePath, PromptKind::Ok);
    return;
  }
  if (m_shellState == SHELL_STATE_RUNNING || m_shellState == SHELL_STATE_PAUSED || m_updaterRun) {
    Prompt(strings::kRepairBusy, PromptKind::Information);
    return;
  }
  // The verify takes over from a check of the release still under way.
  if (m_installed == InstalledStage::Checking) AbandonInstalledGame();
  StartRepairStage(RepairStage::Verifying);
}

bool CMainDialogController::StartRepairStage(RepairStage stage) {
  const uint32_t kind = stage == RepairStage::Verifying ? RUN_KIND_VERIFY : RUN_KIND_REPAIR;
  if (!m_services.StartCheck(m_targetDir, SpeedLimit(), kind)) {
    PromptStartRefused();
    return false;
  }
  m_repair = stage;
  m_repairFetched = 0;
  m_shellState = SHELL_STATE_RUNNING;
  m_lastState = kNoState;
  m_lastDownloading = DownloadProgress();
  m_view.ShowRunControls();
  m_view.SetProgressRange(0, 10000);
  m_view.SetProgressPos(0);
  m_view.SetProgressDetails(std::string());
  m_view.SetStatusLine(DownloadStateText(DOWNLOAD_STATE_VERIFYING));
  m_view.SetTaskbarProgress(TaskbarState::Normal, 0);
  UpdateStartButton();
  m_view.SetTimer(true);
  return true;
}

// A paused repair goes on as a repair: the engine keeps what its verify had
// read before the pause.
bool CMainDialogController::ResumeRun() {
  switch (m_repair) {
    case RepairStage::Verifying:
      return m_services.StartCheck(m_targetDir, SpeedLimit(), RUN_KIND_VERIFY);
    case RepairStage::Repairing:
      return m_services.StartCheck(m_targetDir, SpeedLimit(), RUN_KIND_REPAIR);
    case RepairStage::None:
      break;
  }
  return m_services.StartDownload(m_targetDir, SpeedLimit());
}

// The verify has read the folder: nothing wrong ends here; a large fetch
// is the player's choice; anything else is repaired at once.
void CMainDialogController::OnVerifyDone() {
  m_view.SetTimer(false);
  const VerifyReport report = m_services.CheckReport();
  if (report.wrong.empty()) {
    m_view.SetProgressPos(10000);
    EndRepair(WithUnlisted(FormatEntry(strings::kRepairIntact, report.intact), report), kInstallDone, SHELL_STATE_DONE);
    return;
  }
  if (report.repairBytes > kRepairAskAboveBytes && !ConfirmRepair(report)) {
    EndRepair(WithUnlisted(FormatEntry(strings::kRepairDeclined, report.damaged, report.missing), report),
              Entry(strings::kRepairDeclinedLine), SHELL_STATE_IDLE);
    return;
  }
  if (StartRepairStage(RepairStage::Repairing)) return;
  m_repair = RepairStage::None;
  m_shellState = SHELL_STATE_IDLE;
  UpdateStartButton();
  m_view.SetTaskbarProgress(TaskbarState::None, 0);
}

bool CMainDialogController::ConfirmRepair(const VerifyReport& report) {
  const std::string question =
      FormatEntry(strings::kRepairQuestion, report.damaged, report.missing, MegabytesFigure(report.repairBytes));
  return m_view.Ask(question, Entry(strings::kRepairTitle), PromptKind::YesNo);
}

// The repair's files are in place and its packages unpacked.
void CMainDialogController::FinishRepair() {
  m_installTiming = false;
  const VerifyReport report = m_services.CheckReport();
  const std::string text = report.wrong.empty() ? FormatEntry(strings::kRepairIntact, report.intact)
                                                : FormatEntry(strings::kRepairDone, report.damaged, report.missing,
                                                              MegabytesFigure(m_repairFetched));
  m_view.SetProgressPos(10000);
  EndRepair(WithUnlisted(text, report), kInstallDone, SHELL_STATE_DONE);
}

// The end of a verify and repair: the window at rest in the given state,
// and a box that says what was found and done (from the tray too while the
// window is hidden there).
void CMainDialogController::EndRepair(const std::string& text, const std::string& line, ShellState state) {
  m_repair = RepairStage::None;
  m_shellState = state;
  m_view.SetTimer(false);
  UpdateStartButton();
  m_view.SetStatusLine(line);
  m_view.SetTaskbarProgress(TaskbarState::None, 0);
  m_view.NotifyFromTray(Entry(strings::kRepairTitle), text, false);
  m_view.Ask(text, Entry(strings::kRepairTitle), PromptKind::Information);
}

}  // namespace VodoZorezire
