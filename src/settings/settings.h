// The main window's settings: the download folder and the option block,
// kept between runs in the settings file (CIniFile syntax, section
// "Setting"), the default folder with its free-space rule, and the autorun
// entry that the autorun switch controls. No window code: the main dialog
// owns one CDialogSettings and shows what it computes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace VodoZorezire {

// The option block the network settings dialog edits as a whole.
struct NetworkSetting {
  bool EnableUploadSpeed = false;
  bool EnableDownloadSpeed = false;
  bool EnableAutoRun = false;
  bool bCreateShortcut = true;
  bool bCreateQuickLauncher = true;  // stored and edited only
  bool bCreateStartMenu = true;      // stored and edited only
  uint32_t UploadSpeed = 0;          // kilobytes a second; see DefaultNetworkSetting
  uint32_t DownloadSpeed = 0;
};

// The defaults; the two speeds come from string-table entries 108 and 107.
NetworkSetting DefaultNetworkSetting();
// What reaches the download context: bytes a second, 0 for no limit.
uint64_t DownloadSpeedLimit(const NetworkSetting& setting);

class CDialogSettings {
 public:
  CDialogSettings();

  // Fills m_targetDir and m_setting from the settings file, key by key,
  // defaulting whatever the file does not give, and computes the
  // free-space line.
  void LoadSettings();
  // Writes both to the settings file; a failure is ignored.
  void SaveSettings() const;
  // Registers the running program to start with the session, with the
  // argument "autorun", when EnableAutoRun is set.
  void RegisterAutoRun() const;
  void UnregisterAutoRun() const;

  std::string m_targetDir;  // active code page; string-table entry 120 when no folder is usable
  NetworkSetting m_setting;
  // The free-space line LoadSettings made for the dialog's control 1002;
  // empty when the control keeps its text.
  std::string m_freeSpaceText;

  // What LoadSettings measures, replaceable for tests: the drive of the
  // default folder (platform::DefaultDownloadDrive) and a volume's free GB
  // (GetFreeSpaceGB).
  std::string m_defaultDrive;
  std::function<double(const std::string&)> m_freeSpaceGB;

 private:
  std::string ProposeTargetDir() const;
};

// The settings file: application data, "Quorvex", "vorsek", "r2uziridaz",
// "tarvo_full" (entries 111, 115, the literal, 117); creates the folders up
// to "r2uziridaz". Empty when the system has no application-data folder.
std::string GetSettingsFilePath();
// drive + "Quorvex", created when missing, if the drive exists; else empty.
std::string GetDefaultDownloadRoot(const std::string& drive);
// The root whose free space counts for path (platform::VolumeRoot).
std::string GetDriveRoot(const std::string& path);
// Entry 125 filled with the free GB (single precision) and the required GB.
std::string FormatFreeSpaceLine(double freeGB);

}  // namespace VodoZorezire
