// What the main dialog reaches outside its window, wired to the real
// pieces: the one download context, the settings file, extraction,
// registration, telemetry and the updater bridge.
#pragma once

#include <memory>

#include "app/main_dialog_controller.h"
#include "platform/thread.h"
#include "updater/updater_bridge.h"

namespace VodoZorezire {

// The space rule in GB: 35, or TARVO_REQUIRED_SPACE_GB for the tests that
// need to see the refusal.
double RequiredSpaceGB();
// The space an update asks for: the plan's (what it writes and the largest
// file it rebuilds), or TARVO_REQUIRED_SPACE_GB when set.
uint64_t UpdateSpaceNeeded(const UpdatePlan& plan);

class CDialogServices : public IDialogServices {
 public:
  CDialogServices();
  ~CDialogServices() override;

  // The window the updater bridge shows its messages and timer in; without
  // one the autorun start is a normal start.
  void SetView(IMainDialogView* view);

  bool StartDownload(const std::string& targetDir, uint64_t speedLimit) override;
  bool StartCheck(const std::string& targetDir, uint64_t speedLimit, uint32_t runKind) override;
  VerifyReport CheckReport() override;
  bool FolderInUse() override;
  bool HoldsCompleteInstall(const std::string& dir) override;
  UpdatePlan UpdatePlanned() override;
  uint64_t FetchedBytes() override;
  uint64_t UpdateSpaceNeeded(const UpdatePlan& plan) override;
  void SetSpeedLimit(uint64_t bytesPerSecond) override;
  void StartPause() override;
  void GetProgress(DownloadProgress& progress) override;
  uint32_t GetElapsedSeconds() override;
  void ClearElapsed() override;
  DirectoryCheck CheckDirectory(const std::string& dir) override;
  DirectoryCheck CheckFolder(const std::string& dir) override;
  bool IsReadOnlyFolder(const std::string& dir) override;
  double FreeSpaceGB(const std::string& dir) override;
  double RequiredSpaceGB() override;
  ExtractStep ExtractNextPackage(const std::string& targetDir) override;
  int ExtractionProgress() override;
  void ExtractionPosition(uint32_t* started, uint32_t* count) override;
  bool LaunchInstaller(const std::string& targetDir) override;
  void StartInstallReport() override;
  bool WaitInstallReport(unsigned milliseconds) override;
  void RegisterInstallation(const std::string& targetDir, bool desktopShortcut) override;
  void CreateContinueShortcut() override;
  void DeleteContinueShortcut() override;
  StoredSettings LoadSettings() override;
  void SaveSettings(const std::string& targetDir, const NetworkSetting& setting) override;
  void RegisterAutoRun(const NetworkSetting& setting) override;
  void UnregisterAutoRun() override;
  void PostEvent(int32_t seconds, const std::string& name) override;
  bool StartUpdaterDownload(const std::string& targetDir, const NetworkSetting& setting) override;
  void StopUpdater() override;
  UpdaterReport PollUpdater(DownloadProgress& progress) override;
  int64_t PerformanceCounter() override;
  int64_t PerformanceFrequency() override;

  CDownloadContext& context() { return m_context; }

 private:
  CDownloadContext m_context;
  std::unique_ptr<CPackageExtractor> m_extractor;
  platform::Thread m_reportThread;
  std::unique_ptr<IUpdaterHost> m_updaterHost;
  std::unique_ptr<CUpdaterBridge> m_updater;
  uint64_t m_updaterBytes = 0;  // the size of the game the updater last reported
};

}  // namespace VodoZorezire
