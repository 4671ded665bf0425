// The display adapter's name from the registry: the devices of the first
// service in the "Video" group.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/machine.h"

namespace platform {

namespace {

// Closes a registry key when it goes out of scope.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const char* path) {
    if (RegOpenKeyExA(parent, path, 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
  }
  ~RegistryKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  bool Open() const { return m_key != nullptr; }
  HKEY Handle() const { return m_key; }

  // A string value, false when it is missing or not a string.
  bool Text(const char* name, std::string& out) const {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return false;
    std::string value(size, '\0');
    if (RegQueryValueExA(m_key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value[0]), &size) != ERROR_SUCCESS)
      return false;
    value.resize(std::min<size_t>(size, value.size()));
    while (!value.empty() && value.back() == '\0') value.pop_back();
    out = value;
    return true;
  }

  DWORD Number(const char* name) const {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return 0;
    return value;
  }

 private:
  HKEY m_key = nullptr;
};

// The name of the service's devices, listed by number in its "Enum" subkey;
// with several, the last one's.
std::string DeviceNameOfService(const RegistryKey& service, const RegistryKey& devices) {
  std::string name;
  RegistryKey list(service.Handle(), "Enum");
  if (!list.Open()) return name;
  const DWORD count = list.Number("Count");
  for (DWORD i = 0; i < count; ++i) {
    std::string instance;
    if (!list.Text(std::to_string(i).c_str(), instance)) continue;
    RegistryKey device(devices.Handle(), instance.c_str());
    if (device.Open() && !device.Text("FriendlyName", name)) device.Text("DeviceDesc", name);
  }
  return name;
}

}  // namespace

std::string VideoAdapterName() {
  RegistryKey services(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services");
  RegistryKey devices(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum");
  if (!services.Open() || !devices.Open()) return std::string();
  for (DWORD index = 0;; ++index) {
    char serviceName[512];
    DWORD length = sizeof serviceName;
    if (RegEnumKeyExA(services.Handle(), index, serviceName, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      return std::string();
    RegistryKey service(services.Handle(), serviceName);
    if (!service.Open()) return std::string();
    std::string group;
    if (service.Text("Group", group) && lstrcmpiA(group.c_str(), "Video") == 0)
      return DeviceNameOfService(service, devices);
  }
}

}  // namespace platform
