// Hands the whole download to the updater program: checks the folder and
// its free space, writes the program out of resource 132 into the temporary
// folder, starts it with its command line and the control channel, and
// stops it again. Runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace VodoZorezire {

constexpr int kUpdaterResource = 132;
// How long a stop waits for the updater to end before it is terminated.
constexpr unsigned kUpdaterStopWaitMs = 10000;

struct UpdaterSettings {
  std::string URL;
  std::string directory;
  std::string mode = "download";
  int32_t DownloadLimit = 10000;
  int32_t UploadLimit = 10000;
  int32_t HttpThread = 4;
  int32_t P2PUploadThread = 6;
  int32_t P2PUploadListSize = 12;
  bool DeleteDownloadInfo = true;
};

// The window, as far as the bridge shows anything in it.
class IUpdaterHost {
 public:
  virtual ~IUpdaterHost() = default;
  // An error box; ownerless when no window should own it.
  virtual void ShowError(const std::string& text, const std::string& caption, bool ownerless) = 0;
  virtual void SetProgressRange(int low, int high) = 0;
  // The dialog's one-second timer.
  virtual void SetTimer(bool running) = 0;
};

// The updater's torrent URL: string 104, or TARVO_UPDATER_URL when set.
bool LoadUpdaterUrl(std::string& url);
// The argument text for the settings; false (and no text) for a URL
// without '/'.
bool BuildUpdaterArguments(const UpdaterSettings& settings, std::string& arguments);
// Writes the resource to "quorvex-" + namePart + ".exe" in the temporary
// folder and gives its path.
bool ExtractUpdater(const std::string& namePart, int resource, std::string& programPath);
// Whether the process's program file is named "quorvex-tarvo.exe", in any
// letter case.
bool IsUpdaterProcessName(uint32_t processId);

class CUpdaterBridge {
 public:
  explicit CUpdaterBridge(IUpdaterHost& host) : m_host(host) {}

  // The folder and space checks (requiredGB free), the program file and
  // the start; called once by the dialog's start in "autorun" mode.
  bool StartUpdaterDownload(const std::string& directory, const NetworkSetting& setting, double requiredGB);
  bool StartUpdater();
  // False when the process could not be started (the user was told).
  bool LaunchUpdater(const std::string& programPath, const UpdaterSettings& settings);
  // Ends the updater and its channel; bounded.
  void StopUpdater();

  const UpdaterSettings& settings() const { return m_settings; }
  const std::string& commandLine() const { return m_commandLine; }
  const std::string& programPath() const { return m_programPath; }

 private:
  bool CheckDirectory(const std::string& directory, double requiredGB);
  void ShowPrompt(const std::string& text);

  IUpdaterHost& m_host;
  std::string m_directory;
  NetworkSetting m_setting;
  std::vector<std::string> m_urls;
  std::string m_programPath;
  UpdaterSettings m_settings;
  std::string m_commandLine;
};

}  // namespace VodoZorezire
