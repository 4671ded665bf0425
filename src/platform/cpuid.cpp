// CPUID is an instruction, not a system service: one implementation for
// every system on x86, nothing elsewhere.
#include <cstring>

#include "platform/machine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Only x86 builds define this, choosing the CPUID versions below.
#define TARVO_HAVE_CPUID 1
#endif

namespace platform {

#ifdef TARVO_HAVE_CPUID

// Leaf 0 holds the vendor's 12 characters in EBX, EDX and ECX, in that order, hence the copy
// order. Empty when leaf 0 cannot be read.
std::string ProcessorVendor() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return std::string();
  char vendor[12];
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  return std::string(vendor, sizeof vendor);
}

// Leaves 0x80000002 to 0x80000004 give 16 bytes each, 48 in all. The zeroed 49th byte ends the
// string, and a shorter brand ends at its first NUL.
std::string ProcessorBrandString() {
  if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return std::string();
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4];
    __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + 16 * leaf, regs, sizeof regs);
  }
  return std::string(brand);
}

#else

// Without CPUID, both functions give empty strings.
std::string ProcessorVendor() { return std::string(); }
std::string ProcessorBrandString() { return std::string(); }

#endif

}  // namespace platform
