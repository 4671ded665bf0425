// The main window's settings read from and written to the settings file.
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "settings/download_checks.h"
#include "settings/ini_file.h"
#include "settings/res_strings.h"
#include "platform/autostart.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/disk.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// Every key lives in this one section.
const char kSection[] = "Setting";

// A missing entry, or one that does not start with digits, gives 0.
uint32_t NumberEntry(int id) { return static_cast<uint32_t>(std::strtoul(GetResString(id).c_str(), nullptr, 10)); }

std::string Join(const std::string& folder, const std::string& name) {
  return folder + platform::NativeSeparator() + name;
}

// Every option the settings file keeps, with its key: loading and saving go
// through this one list, so a key cannot be written and never read back.
using OptionField = std::variant<bool NetworkSetting::*, uint32_t NetworkSetting::*>;
struct OptionKey {
  const char* name;
  OptionField field;
};
// Loading and saving walk this list in this order. Save still writes the keys sorted by name.
const OptionKey kOptionKeys[] = {
    {"EnableUploadSpeed", &NetworkSetting::EnableUploadSpeed},
    {"UploadSpeed", &NetworkSetting::UploadSpeed},
    {"EnableDownloadSpeed", &NetworkSetting::EnableDownloadSpeed},
    {"DownloadSpeed", &NetworkSetting::DownloadSpeed},
    {"EnableAutoRun", &NetworkSetting::EnableAutoRun},
    {"bCreateStartMenu", &NetworkSetting::bCreateStartMenu},
    {"bCreateShortcut", &NetworkSetting::bCreateShortcut},
    {"bCreateQuickLauncher", &NetworkSetting::bCreateQuickLauncher},
};

void ReadOptions(const CIniFile& ini, NetworkSetting& setting) {
  // Resetting first means no value from an earlier load or edit survives a key the file lacks.
  setting = DefaultNetworkSetting();
  // Each read leaves the default in place when the key is absent or bad.
  for (const OptionKey& key : kOptionKeys)
    std::visit([&](auto member) { ini.GetValue(setting.*member, key.name, kSection); }, key.field);
}

void WriteOptions(const NetworkSetting& setting, CIniFile& ini) {
  for (const OptionKey& key : kOptionKeys)
    std::visit([&](auto member) { ini.SetValue(setting.*member, key.name, kSection); }, key.field);
}

}  // namespace

NetworkSetting DefaultNetworkSetting() {
  NetworkSetting setting;
  setting.UploadSpeed = NumberEntry(strings::kDefaultUploadSpeed);
  setting.DownloadSpeed = NumberEntry(strings::kDefaultDownloadSpeed);
  return setting;
}

uint64_t DownloadSpeedLimit(const NetworkSetting& setting) {
  // Kilobytes to bytes in 64 bits: 500 gives 512000. A disabled limit gives 0 (no limit), and so
  // does an enabled limit of 0.
  return setting.EnableDownloadSpeed ? uint64_t{setting.DownloadSpeed} * 1024 : 0;
}

CDialogSettings::CDialogSettings()
    : m_setting(DefaultNetworkSetting()),
      m_defaultDrive(platform::DefaultDownloadDrive()),
      m_freeSpaceGB(&GetFreeSpaceGB) {}

void CDialogSettings::LoadSettings() {
  CIniFile ini;
  ini.Load(GetSettingsFilePath());  // a missing or broken file leaves the defaults

  // Older versions wrote the folder in code page 936.
  const std::optional<std::string> stored = ini.GetValue("TargetDir", kSection);
  // A stored folder is taken as it is, with no free-space check; only a missing key triggers a
  // proposal.
  m_targetDir = stored ? platform::StoredTextToActive(*stored) : ProposeTargetDir();

  m_freeSpaceText.clear();
  const std::string root = GetDriveRoot(m_targetDir);
  // When the folder's volume root is empty or missing, the prompt text replaces even a stored
  // folder and the free-space line stays empty.
  if (!root.empty() && platform::PathExists(root))
    m_freeSpaceText = FormatFreeSpaceLine(m_freeSpaceGB(root));
  else
    m_targetDir = GetResString(strings::kChooseSavePath);

  ReadOptions(ini, m_setting);
}

// The default drive's folder, else the documents folder, with the game's
// sub-folder, when its volume has room; else the prompt to choose one.
std::string CDialogSettings::ProposeTargetDir() const {
  std::string dir = GetDefaultDownloadRoot(m_defaultDrive);
  if (dir.empty()) dir = platform::SpecialFolderPath(platform::SpecialFolder::Documents);
  if (dir.empty() || !platform::PathExists(dir)) return GetResString(strings::kChooseSavePath);
  // The space rule is measured on the volume root through m_freeSpaceGB, so tests can substitute
  // the measurement.
  if (m_freeSpaceGB(GetDriveRoot(dir)) < kRequiredSpaceGB) return GetResString(strings::kChooseSavePath);
  return Join(dir, GetResString(strings::kGameFolder));
}

void CDialogSettings::SaveSettings() const {
  // A fresh CIniFile is written with truncation, so any other keys or sections in the file are
  // dropped. An empty m_targetDir is refused by SetValue and leaves TargetDir out.
  CIniFile ini;
  ini.SetValue(m_targetDir, "TargetDir", kSection);
  WriteOptions(m_setting, ini);
  ini.Save(GetSettingsFilePath());
}

void CDialogSettings::RegisterAutoRun() const {
  // With autorun off this does nothing; removing an existing entry is left to UnregisterAutoRun.
  if (!m_setting.EnableAutoRun) return;
  platform::RegisterAutostart(GetResString(strings::kDownloaderName), platform::RunningProgramPath(), "autorun");
}

void CDialogSettings::UnregisterAutoRun() const {
  platform::UnregisterAutostart(GetResString(strings::kDownloaderName));
}

std::string GetSettingsFilePath() {
  const std::string appData = platform::SpecialFolderPath(platform::SpecialFolder::AppData);
  if (appData.empty()) return appData;
  const std::string folder = Join(
      Join(Join(appData, GetResString(strings::kCompanyFolder)), GetResString(strings::kProductFolder)), "r2uziridaz");
  // The trailing separator makes CreateParentDirectories create "r2uziridaz" itself, not just its
  // parents.
  CreateParentDirectories(folder + platform::NativeSeparator());
  return Join(folder, GetResString(strings::kSettingsFileName));
}

std::string GetDefaultDownloadRoot(const std::string& drive) {
  if (drive.empty() || !platform::PathExists(drive)) return std::string();
  // No separator is added, so drive must already end in one for the folder to land inside it.
  const std::string folder = drive + GetResString(strings::kCompanyFolder);
  if (!platform::PathExists(folder)) platform::CreateDirectoryOne(folder);
  // Checked again after the attempt; a failed creation gives empty.
  return platform::PathExists(folder) ? folder : std::string();
}

std::string GetDriveRoot(const std::string& path) { return platform::VolumeRoot(path); }

std::string FormatFreeSpaceLine(double freeGB) {
  char line[1024];
  // The format from entry 125 receives a double and then a C string, in that order. Output longer
  // than 1023 bytes is cut by snprintf.
  std::snprintf(line, sizeof line, GetResString(strings::kFreeSpaceLine).c_str(),
                static_cast<double>(static_cast<float>(freeGB)), GetRequiredSpaceText().c_str());
  return line;
}

}  // namespace VodoZorezire
