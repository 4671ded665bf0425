// The main dialog's services, each wired to the real piece it reaches: the
// download context, the settings file, extraction, registration, the updater.
#include "app/dialog_services.h"

#include <cstdlib>

#include "install/registration.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "telemetry/event_statistics.h"
#include "telemetry/install_report.h"
#include "updater/updater_process.h"
#include "updater/updater_progress.h"

namespace VodoZorezire {

namespace {

// The figure TARVO_REQUIRED_SPACE_GB puts in place of a space rule's.
bool SpaceRuleForTests(double* gb) {
  const std::string text = platform::EnvironmentOr("TARVO_REQUIRED_SPACE_GB", "");
  if (text.empty()) return false;
  char* end = nullptr;
  *gb = std::strtod(text.c_str(), &end);
  return *end == '\0' && *gb >= 0;
}

}  // namespace

double RequiredSpaceGB() {
  double gb = 0;
  return SpaceRuleForTests(&gb) ? gb : kRequiredSpaceGB;
}

uint64_t UpdateSpaceNeeded(const UpdatePlan& plan) {
  double gb = 0;
  return SpaceRuleForTests(&gb) ? static_cast<uint64_t>(gb * 1024 * 1024 * 1024) : plan.SpaceNeeded();
}

namespace {

// The bridge's messages and timer, shown through the dialog's view.
class ViewUpdaterHost : public IUpdaterHost {
 public:
  explicit ViewUpdaterHost(IMainDialogView& view) : m_view(view) {}
  void ShowError(const std::string& text, const std::string& caption, bool ownerless) override {
    m_view.Ask(text, caption, PromptKind::Error, ownerless);
  }
  void SetProgressRange(int low, int high) override { m_view.SetProgressRange(low, high); }
  void SetTimer(bool running) override { m_view.SetTimer(running); }

 private:
  IMainDialogView& m_view;
};

// The settings file's reader and writer, holding what the caller gives it
// for as long as one call needs it: the controller keeps the only copy.
CDialogSettings SettingsFile(const std::string& targetDir, const NetworkSetting& setting) {
  CDialogSettings file;
  file.m_targetDir = targetDir;
  file.m_setting = setting;
  return file;
}

}  // namespace

CDialogServices::CDialogServices() = default;

CDialogServices::~CDialogServices() = default;

void CDialogServices::SetView(IMainDialogView* view) {
  m_updater.reset();
  m_updaterHost.reset();
  if (!view) return;
  m_updaterHost = std::make_unique<ViewUpdaterHost>(*view);
  m_updater = std::make_unique<CUpdaterBridge>(*m_updaterHost);
}

// A run before it (the check of an installed game's release) may still be
// closing when the window sees it end.
bool CDialogServices::StartDownload(const std::string& targetDir, uint64_t speedLimit) {
  platform::Thread previous = m_context.MainThread();
  if (previous.Valid()) previous.Wait(platform::Thread::kInfinite);
  SetSpeedLimit(speedLimit);
  DownloadConfig config;
  config.targetDir = targetDir;
  config.packageType = kProgramPackageType;
  return m_context.StartDownload(config);
}

// The verify's main thread may still be closing its run when the window
// sees it succeed; the repair waits for it rather than share the log.
bool CDialogServices::StartCheck(const std::string& targetDir, uint64_t speedLimit, uint32_t runKind) {
  platform::Thread previous = m_context.MainThread();
  if (previous.Valid()) previous.Wait(platform::Thread::kInfinite);
  SetSpeedLimit(speedLimit);
  DownloadConfig config;
  config.targetDir = targetDir;
  config.packageType = kProgramPackageType;
  config.runKind = runKind;
  return m_context.StartDownload(config);
}

VerifyReport CDialogServices::CheckReport() { return m_context.Report(); }

bool CDialogServices::FolderInUse() { return m_context.FolderInUse(); }

bool CDialogServices::HoldsCompleteInstall(const std::string& dir) {
  return IsDrivePath(dir) && VodoZorezire::HoldsCompleteInstall(dir);
}

UpdatePlan CDialogServices::UpdatePlanned() { return m_context.UpdatePlanned(); }

uint64_t CDialogServices::FetchedBytes() { return m_context.ReceivedBytes(); }

uint64_t CDialogServices::UpdateSpaceNeeded(const UpdatePlan& plan) { return VodoZorezire::UpdateSpaceNeeded(plan); }

void CDialogServices::SetSpeedLimit(uint64_t bytesPerSecond) { m_context.SetSpeedLimit(bytesPerSecond); }

void CDialogServices::StartPause() { m_context.RequestPause(); }

void CDialogServices::GetProgress(DownloadProgress& progress) { m_context.GetProgress(progress); }

uint32_t CDialogServices::GetElapsedSeconds() { return m_context.GetElapsedSeconds(); }

void CDialogServices::ClearElapsed() { m_context.ClearElapsed(); }

DirectoryCheck CDialogServices::CheckFolder(const std::string& dir) { return CheckDownloadDirectory(dir, false); }

DirectoryCheck CDialogServices::CheckDirectory(const std::string& dir) {
  const DirectoryCheck outcome = CheckDownloadDirectory(dir, false);
  if (outcome != DirectoryCheck::Usable) return outcome;
  return FreeSpaceGB(dir) < RequiredSpaceGB() ? DirectoryCheck::NotEnoughSpace : DirectoryCheck::Usable;
}

// The attribute alone says little (the shell marks customised folders with
// it, and a folder without it may still refuse the user's files): a file is
// made in it and removed.
bool CDialogServices::IsReadOnlyFolder(const std::string& dir) {
  return !platform::PathExists(dir) || platform::IsReadOnly(dir) || !CanWriteInFolder(dir);
}

double CDialogServices::FreeSpaceGB(const std::string& dir) { return GetFreeSpaceGB(dir); }

double CDialogServices::RequiredSpaceGB() { return VodoZorezire::RequiredSpaceGB(); }

ExtractStep CDialogServices::ExtractNextPackage(const std::string& targetDir) {
  if (!m_extractor) m_extractor.reset(new CPackageExtractor(targetDir));
  return m_extractor->ExtractNextPackage();
}

int CDialogServices::ExtractionProgress() { return m_extractor ? m_extractor->Progress() : 0; }

void CDialogServices::ExtractionPosition(uint32_t* started, uint32_t* count) {
  *started = m_extractor ? m_extractor->PackagesStarted() : 0;
  *count = m_extractor ? m_extractor->PackageCount() : 0;
}

bool CDialogServices::LaunchInstaller(const std::string& targetDir) {
  return CPackageExtractor(targetDir).LaunchInstaller();
}

void CDialogServices::StartInstallReport() {
  m_reportThread.Start([] {
    SendInstallReport();
    return 0;
  });
}

bool CDialogServices::WaitInstallReport(unsigned milliseconds) { return m_reportThread.Wait(milliseconds); }

// After the updater's download the run's list is the updater's: its last
// report gives the size.
void CDialogServices::RegisterInstallation(const std::string& targetDir, bool desktopShortcut) {
  uint64_t bytes = 0;
  for (const FileInfo& file : m_context.Files()) bytes += file.size;
  if (bytes == 0) bytes = m_updaterBytes;
  VodoZorezire::RegisterInstallation(targetDir, bytes, desktopShortcut);
}

void CDialogServices::CreateContinueShortcut() { VodoZorezire::CreateContinueShortcut(); }

void CDialogServices::DeleteContinueShortcut() { VodoZorezire::DeleteContinueShortcut(); }

StoredSettings CDialogServices::LoadSettings() {
  CDialogSettings file;
  file.LoadSettings();
  return {file.m_targetDir, file.m_setting, file.m_freeSpaceText};
}

void CDialogServices::SaveSettings(const std::string& targetDir, const NetworkSetting& setting) {
  SettingsFile(targetDir, setting).SaveSettings();
}

void CDialogServices::RegisterAutoRun(const NetworkSetting& setting) {
  SettingsFile(std::string(), setting).RegisterAutoRun();
}

void CDialogServices::UnregisterAutoRun() { CDialogSettings().UnregisterAutoRun(); }

void CDialogServices::PostEvent(int32_t seconds, const std::string& name) { PostStatisticsEvent(seconds, name); }

bool CDialogServices::StartUpdaterDownload(const std::string& targetDir, const NetworkSetting& setting) {
  if (!m_updater) return false;
  return m_updater->StartUpdaterDownload(targetDir, setting, RequiredSpaceGB());
}

void CDialogServices::StopUpdater() {
  if (m_updater) m_updater->StopUpdater();
}

int64_t CDialogServices::PerformanceCounter() { return platform::PerformanceCounter(); }

int64_t CDialogServices::PerformanceFrequency() { return platform::PerformanceFrequency(); }

// A burst of reports after a busy spell is read in one go; the newest counts.
UpdaterReport CDialogServices::PollUpdater(DownloadProgress& progress) {
  constexpr int kLinesPerPoll = 64;
  bool reported = false;
  if (NetworkInteractive* channel = CurrentUpdaterChannel()) {
    std::string line;
    for (int i = 0; i < kLinesPerPoll && channel->ReadLine(line); ++i)
      if (ParseUpdaterProgressLine(line, progress)) reported = true;
  }
  if (reported && progress.totalBytes > 0) m_updaterBytes = progress.totalBytes;
  if (reported) return UpdaterReport::Progress;
  return IsUpdaterRunning() ? UpdaterReport::Silent : UpdaterReport::Ended;
}

}  // namespace VodoZorezire
