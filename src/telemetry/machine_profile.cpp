// The machine's profile as the install report describes it.
#include "telemetry/machine_profile.h"

#include <cstdio>

#include "platform/network_adapters.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// GetVersionExA's and GetSystemInfo's numbers.
constexpr unsigned kPlatformWindows9x = 1;
// These numbers are compared with the platformId, productType and architecture fields of
// platform::OsVersion in WindowsName below.
constexpr unsigned kPlatformNt = 2;
constexpr unsigned kWorkstation = 1;
constexpr unsigned kArchitectureX64 = 9;

constexpr const char* kUnknownSystem = "unknown OperatingSystem.";

// Names that the major and minor version alone decide; nullptr elsewhere.
const char* PlainWindowsName(unsigned major, unsigned minor) {
  // The table holds only version pairs that map to one name whatever the platform, product type or
  // architecture. The pairs 4.0, 5.2, 6.0 and 6.1 are left out so that WindowsName can split them.
  // For example, major 6 and minor 3 give "Windows 8.1".
  static const struct {
    unsigned major, minor;
    const char* name;
  } kNames[] = {
      {4, 10, "Windows 98"}, {4, 90, "Windows Me"}, {5, 0, "Windows 2000"}, {5, 1, "Windows XP"},
      {6, 2, "Windows 8"},   {6, 3, "Windows 8.1"}, {10, 0, "Windows 10"},
  };
  for (const auto& n : kNames)
    if (n.major == major && n.minor == minor) return n.name;
  return nullptr;
}

std::string WindowsName(const platform::OsVersion& os) {
  // The table is tried first, and the branches below run only when it yields nullptr. For example,
  // 6.1 with a product type other than kWorkstation falls through to "Windows Server 2008 R2".
  if (const char* name = PlainWindowsName(os.major, os.minor)) return name;
  const bool workstation = os.productType == kWorkstation;
  // Version 4.0 is shared by two systems, and only platformId tells them apart. Any other
  // platformId leaves the branch and ends at kUnknownSystem.
  if (os.major == 4 && os.minor == 0) {
    if (os.platformId == kPlatformNt) return "Windows NT 4.0";
    if (os.platformId == kPlatformWindows9x) return "Windows 95";
  } else if (os.major == 5 && os.minor == 2) {
    // Only an x64 workstation at 5.2 gets the XP name. Every other 5.2 is named as a server, and
    // serverR2 picks between the two server names.
    if (workstation && os.architecture == kArchitectureX64) return "Windows XP Professional x64 Edition";
    return os.serverR2 ? "Windows Server 2003 R2" : "Windows Server 2003";
  } else if (os.major == 6 && os.minor == 0) {
    return workstation ? "Windows Vista" : "Windows Server 2008";
  } else if (os.major == 6 && os.minor == 1) {
    return workstation ? "Windows 7" : "Windows Server 2008 R2";
  }
  // Version pairs that are neither in the table nor in a branch land here, for example 6.4 or 5.3.
  return kUnknownSystem;
}

}  // namespace

std::string ProcessorBrandText(const std::string& brandString) {
  // When there is no '@', find returns npos and substr keeps the whole string. For example, "
  // Intel(R) Core(TM) i5 CPU @ 2.40GHz" is cut to " Intel(R) Core(TM) i5 CPU ".
  std::string brand = brandString.substr(0, brandString.find('@'));
  const size_t first = brand.find_first_not_of(' ');
  // An empty or all-blank brand stops here. This also keeps the length arithmetic on the next line
  // from working with npos.
  if (first == std::string::npos) return "Unknown";
  // The length is last minus first plus one. For " ab ", first is 1 and last is 2, which keeps
  // "ab".
  brand = brand.substr(first, brand.find_last_not_of(' ') - first + 1);
  return brand;
}

std::string OsNameFor(const platform::OsVersion& os) {
  // An unanswered query wins over any systemName, so the order of these two checks matters.
  if (!os.known) return kUnknownSystem;
  if (!os.systemName.empty()) return os.systemName;
  return WindowsName(os);
}

std::string FormatNetbiosAddress(const std::array<uint8_t, 6>& a) {
  // The buffer takes twelve hex digits, five colons and the terminator: 12 + 5 + 1 = 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return text;
}

void GetVideoAdapterName(std::string& out) {
  const std::string name = platform::VideoAdapterName();
  // An empty name leaves out untouched, so the caller's own value stays. GetMachineProfile passes
  // an empty string, so its last field is then empty.
  if (!name.empty()) out = name;
}

std::string GetMachineProfile() {
  std::string video;
  GetVideoAdapterName(video);
  const std::string profile = platform::ProcessorVendor() + "#" + platform::ComputerName() + "#" +
                              ProcessorBrandText(platform::ProcessorBrandString()) + "#";
  // Each int needs at most 11 characters with its sign. Two of them plus two '#' and the
  // terminator come to 25, which fits in 32.
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d#%d#", static_cast<int>(platform::ProcessorCount()),
                static_cast<int>(platform::ProcessorMhz()));
  // The video name is appended last with no '#' after it. For example: "GenuineIntel#PC1#Intel(R)
  // Core(TM) i5 CPU#4#2400#Adapter".
  return profile + numbers + video;
}

std::string GetOsNameAndVersion(std::string& versionText) {
  const platform::OsVersion os = platform::ReadOsVersion();
  // When the system did not answer, versionText keeps the caller's value and nothing is logged,
  // yet a name still comes back from OsNameFor.
  if (os.known) {
    char text[64];
    // For example, 10, 0, 19045 and 0 give "10.0.19045.0". Four ints of up to 11 characters plus
    // three dots and the terminator fit in 64.
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(os.major), static_cast<int>(os.minor),
                  static_cast<int>(os.build), static_cast<int>(os.revision));
    versionText = text;
    WriteLog(LogLevel::Info, "Version: %s\n", text);
  }
  return OsNameFor(os);
}

std::string GetNetbiosMacText() {
  std::array<uint8_t, 6> address{};
  // When the probe fails, the zeroed bytes are never formatted and the result is empty.
  return platform::NetbiosAdapterAddress(address) ? FormatNetbiosAddress(address) : std::string();
}

}  // namespace VodoZorezire
