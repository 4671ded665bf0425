// The updater bridge: the download handed to the updater program.
#include "updater/updater_bridge.h"

#include <cctype>
#include <cstdio>

#include "settings/download_checks.h"
#include "settings/res_strings.h"
#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/embedded_resource.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "support/file_utils.h"
#include "updater/updater_process.h"

namespace VodoZorezire {

namespace {

// Sent as both the download and the upload limit when the setting's matching switch is off; it
// equals the defaults in UpdaterSettings.
constexpr int32_t kUnlimitedKB = 10000;
// The host's progress bar runs from 0 to this; it is set before the program is written out, so it
// is set even when a later step fails.
constexpr int kProgressRange = 10000;
constexpr int kKilledExitCode = 9;
// The stop loop checks the updater this often, so a full wait of kUpdaterStopWaitMs makes at most
// 1000 checks.
constexpr unsigned kStopPollMs = 10;
const char kUpdaterFilePrefix[] = "quorvex-";
const char kUpdaterFileSuffix[] = ".exe";

// The one file name used both to write the program out and to recognise its process, so both must
// build it from the same namePart.
std::string UpdaterFileName(const std::string& namePart) { return kUpdaterFilePrefix + namePart + kUpdaterFileSuffix; }

// Compares byte by byte through std::tolower, after a cast to unsigned char so bytes above 127
// never reach tolower as negative values.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string Decimal(int32_t value) { return std::to_string(value); }

// The first process whose program is the updater's file, or 0.
uint32_t FindUpdaterProcess() {
  std::vector<platform::ProcessEntry> processes;
  if (!platform::ListProcesses(&processes)) return 0;
  for (const platform::ProcessEntry& process : processes)
    if (process.id != 0 && SameIgnoringCase(process.name, UpdaterFileName(GetResString(strings::kUpdaterName))))
      return process.id;
  return 0;
}

}  // namespace

bool LoadUpdaterUrl(std::string& url) {
  url = platform::EnvironmentOr("TARVO_UPDATER_URL", "");
  // An empty environment value counts as unset, so the resource string is tried; a non-empty value
  // is taken without it.
  return !url.empty() || LoadResString(strings::kUpdaterTorrentUrl, url);
}

bool BuildUpdaterArguments(const UpdaterSettings& settings, std::string& arguments) {
  arguments.clear();
  const size_t slash = settings.URL.rfind('/');
  if (slash == std::string::npos) return false;
  std::string directory = settings.directory;
  // A trailing backslash before the closing quote would escape it.
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  arguments = "-Dir \"" + directory + "\"";
  arguments += " -HttpUrl " + settings.URL.substr(0, slash);
  arguments += " -Torrent " + settings.URL.substr(slash + 1);
  arguments += " -Mode " + settings.mode;
  arguments += " -HttpThread " + Decimal(settings.HttpThread);
  arguments += " -P2PUploadThread " + Decimal(settings.P2PUploadThread);
  arguments += " -P2PUploadListSize " + Decimal(settings.P2PUploadListSize);
  arguments += " -DownloadLimit " + Decimal(settings.DownloadLimit);
  arguments += " -UploadLimit " + Decimal(settings.UploadLimit);
  arguments += " -Postfix tarvo";
  if (settings.DeleteDownloadInfo) arguments += " -DeleteDownloadInfo";
  return true;
}

bool ExtractUpdater(const std::string& namePart, int resource, std::string& programPath) {
  const void* data = nullptr;
  size_t size = 0;
  // The program's bytes come from the embedded resource of type "Program"; without them nothing is
  // written.
  if (!platform::LoadEmbeddedResource(resource, "Program", &data, &size)) return false;
  const std::string folder = platform::TemporaryDirectory();
  if (folder.empty() || folder.size() > 260) return false;
  const std::string path = folder + UpdaterFileName(namePart);
  platform::File file;
  if (!file.Open(path, platform::File::WriteTruncate)) return false;
  const bool written = file.Write(data, size);
  // The file is closed before it is made executable, and programPath changes only once both steps
  // succeed.
  file.Close();
  if (!written || !platform::MakeExecutable(path)) return false;
  programPath = path;
  return true;
}

bool IsUpdaterProcessName(uint32_t processId) {
  std::vector<platform::ProcessEntry> processes;
  // Identifier 0 never matches; the first listed entry with the identifier decides by its name.
  if (processId == 0 || !platform::ListProcesses(&processes)) return false;
  for (const platform::ProcessEntry& process : processes)
    if (process.id == processId)
      return SameIgnoringCase(process.name, UpdaterFileName(GetResString(strings::kUpdaterName)));
  return false;
}

void CUpdaterBridge::ShowPrompt(const std::string& text) {
  m_host.ShowError(text, GetResString(strings::kPromptCaption), false);
}

bool CUpdaterBridge::CheckDirectory(const std::string& directory, double requiredGB) {
  // The path must be a drive path, its folder is created if missing, and only an existing folder
  // has its free space measured; both folder failures show the same prompt.
  if (!IsDrivePath(directory)) {
    ShowPrompt(GetResString(strings::kFolderMissing));
    return false;
  }
  // The added separator makes the folder itself one of the parents to create.
  if (!platform::IsDirectory(directory)) CreateParentDirectories(directory + platform::NativeSeparator());
  if (!platform::IsDirectory(directory)) {
    ShowPrompt(GetResString(strings::kFolderMissing));
    return false;
  }
  if (GetFreeSpaceGB(directory) < requiredGB) {
    char text[512];
    std::snprintf(text, sizeof text, GetResString(strings::kNotEnoughSpace).c_str(), GetRequiredSpaceText().c_str());
    ShowPrompt(text);
    return false;
  }
  return true;
}

bool CUpdaterBridge::StartUpdaterDownload(const std::string& directory, const NetworkSetting& setting,
                                          double requiredGB) {
  if (!CheckDirectory(directory, requiredGB)) return false;
  m_directory = directory;
  m_setting = setting;
  m_host.SetProgressRange(0, kProgressRange);
  if (!ExtractUpdater(GetResString(strings::kUpdaterName), kUpdaterResource, m_programPath)) return false;
  std::string url;
  if (!LoadUpdaterUrl(url)) return false;
  m_urls.assign(1, url);
  return StartUpdater();
}

bool CUpdaterBridge::StartUpdater() {
  if (m_urls.empty()) return false;
  // Any earlier updater is stopped and its channel closed before the new one is launched.
  StopUpdater();
  UpdaterSettings settings;
  settings.URL = m_urls.front();
  settings.directory = m_directory;
  settings.DownloadLimit = m_setting.EnableDownloadSpeed ? static_cast<int32_t>(m_setting.DownloadSpeed) : kUnlimitedKB;
  settings.UploadLimit = m_setting.EnableUploadSpeed ? static_cast<int32_t>(m_setting.UploadSpeed) : kUnlimitedKB;
  LaunchUpdater(m_programPath, settings);
  m_host.SetTimer(true);
  return true;
}

bool CUpdaterBridge::LaunchUpdater(const std::string& programPath, const UpdaterSettings& settings) {
  // The settings and full command line are kept even when the start fails, and stay readable
  // through settings() and commandLine().
  m_settings = settings;
  std::string arguments;
  BuildUpdaterArguments(m_settings, arguments);
  // Quoted: with a space in the temporary folder's path the system would
  // otherwise run another program, or none.
  m_commandLine = "\"" + programPath + "\" " + arguments;
  if (StartUpdaterProcess(m_commandLine)) return true;
  char text[128];
  // The system's error code is read right after the failed start, before another call can change
  // it.
  std::snprintf(text, sizeof text, "启动下载器内核进程失败, 错误码: %d", platform::LastErrorCode());
  m_host.ShowError(text, "错误", true);
  return false;
}

void CUpdaterBridge::StopUpdater() {
  const uint32_t found = FindUpdaterProcess();
  // A process found by file name is terminated at once; "quit" over the channel is sent only when
  // none is found or the termination fails.
  if (found == 0 || !platform::TerminateProcessById(found, kKilledExitCode)) SendQuit();
  m_host.SetTimer(false);
  // An updater that neither matches by name nor heeds "quit" is ended
  // through the handle we started it with, after a while.
  const uint64_t deadline = platform::TickCount64() + kUpdaterStopWaitMs;
  while (IsUpdaterRunning() && platform::TickCount64() < deadline) platform::SleepMs(kStopPollMs);
  // Still running after the wait: the child this program started is terminated and waited on for
  // up to kUpdaterStopWaitMs more.
  if (IsUpdaterRunning()) {
    UpdaterProcess().Terminate(kKilledExitCode);
    UpdaterProcess().Wait(kUpdaterStopWaitMs);
  }
  // The channel closes last, after "quit" has had its chance to arrive.
  CloseUpdaterChannel();
}

}  // namespace VodoZorezire
