// The main dialog over a game that is already installed: the release is
// checked in the background as the window opens, and the big button then
// starts the game, or offers the update with what it costs; the update runs
// as a download of the files it changes and ends by saying what it did.
#include <cstdio>

#include "app/main_dialog_controller.h"
#include "app/progress_details.h"
#include "settings/res_strings.h"
#include "support/display_text.h"

namespace VodoZorezire {

namespace {

std::string Entry(int id) { return GetResString(id); }

// The panel under the bar: 299 pixels of a font 6 pixels a column, less one
// for an ellipsis drawn full width and one to spare.
constexpr int kPanelColumns = 47;

std::string Format(int id, const std::string& first, const std::string& second = std::string()) {
  char text[1024];
  std::snprintf(text, sizeof text, Entry(id).c_str(), first.c_str(), second.c_str());
  return text;
}

std::string FreeSpaceText(double gb) { return FormatSize(static_cast<uint64_t>(gb * 1024 * 1024 * 1024)); }

// The updated files by name, as many as the line holds, then "…".
std::string NamesLine(const UpdatePlan& plan, int columns) {
  std::string line;
  for (const PlannedFile& file : plan.files) {
    const std::string next = line.empty() ? file.name : line + "、" + file.name;
    if (DisplayWidth(next) > columns - 2) return line.empty() ? ShortenPathMiddle(file.name, columns) : line + "…";
    line = next;
  }
  return line;
}

}  // namespace

// Only a folder a run finished is checked; any other goes the way of a first
// install. A check that cannot start (another run holds the folder) leaves
// the window as for a first install too: the start says why.
void CMainDialogController::StartUpdateCheck() {
  if (m_targetDir.empty() || !m_services.HoldsCompleteInstall(m_targetDir)) return;
  if (!m_services.StartCheck(m_targetDir, SpeedLimit(), RUN_KIND_UPDATE_CHECK)) return;
  m_installed = InstalledStage::Checking;
  m_shellState = SHELL_STATE_DONE;
  UpdateStartButton();
  m_view.SetProgressDetails(Entry(strings::kUpdateChecking));
  m_view.SetTimer(true);
}

// The check has ended: the game as it is, or the update it needs. A check
// that failed (no network, a refused release) still lets the player play.
void CMainDialogController::OnUpdateCheckTimer() {
  m_services.GetProgress(m_progress);
  const uint32_t state = m_progress.state;
  if (state != DOWNLOAD_STATE_SUCCEEDED && state != DOWNLOAD_STATE_FAILED && state != DOWNLOAD_STATE_PAUSED) return;
  m_view.SetTimer(false);
  if (state != DOWNLOAD_STATE_SUCCEEDED) {
    m_installed = InstalledStage::CheckFailed;
    m_view.SetProgressDetails(Entry(strings::kUpdateCheckFailed));
    return;
  }
  m_plan = m_services.UpdatePlanned();
  if (m_plan.UpToDate()) {
    m_installed = InstalledStage::UpToDate;
    m_view.SetProgressDetails(Entry(strings::kUpToDate));
    return;
  }
  OfferUpdate();
}

// Both figures before the update: what it fetches, and the space it needs
// beside what is free.
void CMainDialogController::OfferUpdate() {
  m_installed = InstalledStage::UpdateOffered;
  m_shellState = SHELL_STATE_IDLE;
  UpdateStartButton();
  const std::string space = FormatSize(m_services.UpdateSpaceNeeded(m_plan));
  m_view.SetProgressDetails(Format(strings::kUpdateFound, MegabytesFigure(m_plan.fetchBytes)) + "\n" +
                            Format(strings::kUpdateSpace, space, FreeSpaceText(m_services.FreeSpaceGB(m_targetDir))));
}

bool CMainDialogController::UpdateChosen() const {
  return m_installed == InstalledStage::UpdateOffered || m_installed == InstalledStage::Updating;
}

// The installed game's window with nothing of its update running: checking,
// offering the game or its update, or after an update that failed.
bool CMainDialogController::InstalledGameAtRest() const {
  return m_installed != InstalledStage::None && m_installed != InstalledStage::Updated &&
         (m_shellState == SHELL_STATE_IDLE || m_shellState == SHELL_STATE_DONE);
}

// Another folder, or a verify, takes over: a check under way is stopped, and
// the window is the first install's again.
void CMainDialogController::AbandonInstalledGame() {
  if (m_installed == InstalledStage::None) return;
  if (m_installed == InstalledStage::Checking) {
    m_services.StartPause();
    m_view.SetTimer(false);
  }
  m_installed = InstalledStage::None;
  m_plan = UpdatePlan();
  m_shellState = SHELL_STATE_IDLE;
  UpdateStartButton();
  m_view.SetProgressDetails(std::string());
}

// The space rule of an update: what it writes and the largest file it
// rebuilds, not the whole game's size.
bool CMainDialogController::CheckUpdateSpace() {
  const uint64_t needed = m_services.UpdateSpaceNeeded(m_plan);
  const double freeGB = m_services.FreeSpaceGB(m_targetDir);
  if (freeGB * 1024 * 1024 * 1024 >= static_cast<double>(needed)) return true;
  m_view.Ask(Format(strings::kUpdateNoSpace, FormatSize(needed), FreeSpaceText(freeGB)), Entry(strings::kPromptCaption),
             PromptKind::Error);
  return false;
}

// Each run of an update or a repair ends paused, failed or done; what it
// received adds to what the end of the update or the repair tells.
void CMainDialogController::NoteRunFetched(uint32_t state) {
  const bool repairing = m_repair == RepairStage::Repairing;
  if ((m_installed != InstalledStage::Updating && !repairing) || state == m_lastState) return;
  if (state == DOWNLOAD_STATE_PAUSED || state == DOWNLOAD_STATE_FAILED || state == DOWNLOAD_STATE_SUCCEEDED)
    (repairing ? m_repairFetched : m_updateFetched) += m_services.FetchedBytes();
}

// The update is in place: the window stays, says what changed and offers
// the game (the game was registered when it was installed).
void CMainDialogController::FinishUpdate() {
  m_installed = InstalledStage::Updated;
  m_installTiming = false;
  m_shellState = SHELL_STATE_DONE;
  m_setting.EnableAutoRun = false;
  UpdateStartButton();
  m_view.SetTimer(false);
  char done[512];
  std::snprintf(done, sizeof done, Entry(strings::kUpdated).c_str(),
                static_cast<unsigned long long>(m_plan.files.size()), MegabytesFigure(m_updateFetched).c_str());
  m_view.SetProgressPos(10000);
  m_view.SetStatusLine(done);
  m_view.SetProgressDetails(NamesLine(m_plan, kPanelColumns) + "\n" + Entry(strings::kUpdatedStartHint));
  m_view.SetTaskbarProgress(TaskbarState::None, 0);
  m_view.NotifyFromTray(Entry(strings::kUpdateTitle), done, false);
  m_services.DeleteContinueShortcut();
  m_services.SaveSettings(m_targetDir, m_setting);
}

}  // namespace VodoZorezire
