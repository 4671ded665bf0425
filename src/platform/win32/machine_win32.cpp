// Machine facts on Windows: the computer name, the system information, the
// processor's registry key and the version of kernel32.dll.
#include <windows.h>

#include <vector>

#include "platform/machine.h"

namespace platform {

namespace {

constexpr size_t kComputerNameLimit = 100;

struct FileVersionNumbers {
  unsigned major = 0, minor = 0, build = 0, revision = 0;
};

// The four numbers of the root block of a module's version resource.
bool ReadFileVersion(const char* module, FileVersionNumbers& out) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(module, &ignored);
  if (size == 0) return false;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(module, 0, size, block.data())) return false;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info)
    return false;
  out.major = HIWORD(info->dwFileVersionMS);
  out.minor = LOWORD(info->dwFileVersionMS);
  out.build = HIWORD(info->dwFileVersionLS);
  out.revision = LOWORD(info->dwFileVersionLS);
  return true;
}

}  // namespace

std::string ComputerName() {
  char name[kComputerNameLimit + 1] = {};
  DWORD size = kComputerNameLimit;
  if (!GetComputerNameA(name, &size)) return std::string();
  return std::string(name, size);
}

unsigned ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

unsigned ProcessorMhz() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return 0;
  DWORD mhz = 0, type = 0, size = sizeof mhz;
  if (RegQueryValueExA(key, "~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    mhz = 0;
  RegCloseKey(key);
  return mhz;
}

OsVersion ReadOsVersion() {
  OsVersion os;
  // The system's own DLL tells the real version; GetVersionExA answers what
  // the program's manifest claims to support.
  FileVersionNumbers kernel;
  ReadFileVersion("kernel32.dll", kernel);
  os.major = kernel.major;
  os.minor = kernel.minor;
  os.build = kernel.build;
  os.revision = kernel.revision;

  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) return os;
  os.known = true;
  os.platformId = version.dwPlatformId;
  os.productType = version.wProductType;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  os.architecture = info.wProcessorArchitecture;
  os.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
  return os;
}

}  // namespace platform
