// Machine facts on Linux: the host name, /proc/cpuinfo, PCI devices in sysfs
// and uname.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/directory_list.h"
#include "platform/machine.h"

namespace platform {

namespace {

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "0x10de" -> "10de".
std::string HexId(const std::string& text) { return text.compare(0, 2, "0x") == 0 ? text.substr(2) : text; }

// The vendor's and the device's names from the PCI ID database, "" when it
// is not installed or does not list the device. Vendors start a line,
// their devices follow indented by one tab.
std::string PciDeviceName(const std::string& vendor, const std::string& device) {
  for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string line, vendorName;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] != '\t') {
        if (!vendorName.empty()) break;  // past the vendor's devices
        if (line.compare(0, 4, vendor) == 0 && line.size() > 6) vendorName = line.substr(6);
      } else if (!vendorName.empty() && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device) == 0) {
        return vendorName + " " + line.substr(7);
      }
    }
    if (!vendorName.empty()) return vendorName;
  }
  return std::string();
}

}  // namespace

std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

unsigned ProcessorCount() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

unsigned ProcessorMhz() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "cpu MHz") != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    const double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
    return mhz > 0 ? static_cast<unsigned>(std::lround(mhz)) : 0;
  }
  return 0;
}

std::string VideoAdapterName() {
  const std::string root = "/sys/bus/pci/devices";
  std::vector<std::string> devices;
  if (!ListDirectory(root, &devices)) return std::string();
  std::sort(devices.begin(), devices.end());
  for (const std::string& d : devices) {
    const std::string dir = root + "/" + d + "/";
    // Class 0x03xxxx: display controllers.
    if (FirstLineOf(dir + "class").compare(0, 4, "0x03") != 0) continue;
    const std::string vendor = HexId(FirstLineOf(dir + "vendor"));
    const std::string device = HexId(FirstLineOf(dir + "device"));
    const std::string name = PciDeviceName(vendor, device);
    return name.empty() ? vendor + ":" + device : name;
  }
  return std::string();
}

OsVersion ReadOsVersion() {
  OsVersion os;
  utsname names;
  if (::uname(&names) != 0) return os;
  os.known = true;
  os.systemName = names.sysname;
  // The leading numeric fields of the release, whatever separates them.
  unsigned* fields[] = {&os.major, &os.minor, &os.build, &os.revision};
  std::istringstream release(names.release);
  for (unsigned* field : fields) {
    if (!std::isdigit(static_cast<unsigned char>(release.peek()))) break;
    release >> *field;
    release.get();
  }
  return os;
}

}  // namespace platform
