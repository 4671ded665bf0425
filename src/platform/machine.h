// Facts about the machine that the install report describes it by. Every
// probe answers: a fact the system does not give is empty or zero.
#pragma once

#include <string>

namespace platform {

// The processor's vendor, the 12 characters of CPUID leaf 0 (EBX, EDX, ECX),
// and its brand string, the 48 bytes of the extended leaves 2 to 4 up to the
// first NUL, as the processor gives them. Empty where the processor does not
// answer CPUID or has no brand leaves.
std::string ProcessorVendor();
std::string ProcessorBrandString();

// The computer's name: GetComputerNameA on Windows (active code page), the
// host name on POSIX.
std::string ComputerName();
// Logical processors.
unsigned ProcessorCount();
// The first processor's clock in MHz: the "~MHz" value of its registry key on
// Windows, /proc/cpuinfo on Linux.
unsigned ProcessorMhz();
// The name of the display adapter: on Windows the devices of the first
// service of the "Video" group (FriendlyName, else DeviceDesc; the last
// device wins); on Linux the first display-class PCI device.
std::string VideoAdapterName();

// The operating system as the install report names it.
struct OsVersion {
  bool known = false;  // GetVersionExA / uname answered
  // kernel32.dll's file version on Windows; the kernel release's leading
  // numbers on POSIX ("6.1.0-18-amd64" is 6.1.0.18).
  unsigned major = 0, minor = 0, build = 0, revision = 0;
  // Windows only: GetVersionExA's platform and product type,
  // GetSystemInfo's processor architecture, GetSystemMetrics(SM_SERVERR2).
  unsigned platformId = 0, productType = 0, architecture = 0;
  bool serverR2 = false;
  // POSIX only: the kernel's own name (uname); empty on Windows, whose name
  // follows from the numbers.
  std::string systemName;
};
OsVersion ReadOsVersion();

}  // namespace platform
