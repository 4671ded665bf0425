// The machine as the install report describes it: processor, computer name,
// processor count and speed, video adapter, operating system and an adapter
// address. Each probe answers; what the system does not tell stays empty,
// zero or "Unknown".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace VodoZorezire {

// "vendor#computer#brand#processors#MHz#video".
std::string GetMachineProfile();
// Writes the video adapter's name; leaves out alone when there is none.
void GetVideoAdapterName(std::string& out);
// The operating system's name; writes its version text ("%d.%d.%d.%d"),
// also written as "Version: ..." to the open download log, when the system
// answered.
std::string GetOsNameAndVersion(std::string& versionText);
// Six bytes as "%02x:%02x:%02x:%02x:%02x:%02x"; empty when no adapter answers.
std::string GetNetbiosMacText();

// The brand string cut before its first '@' and trimmed of blanks;
// "Unknown" when nothing is left.
std::string ProcessorBrandText(const std::string& brandString);
// The name for the version facts ("Windows 10", "Windows Server 2003 R2",
// "unknown OperatingSystem." ...; the kernel's own name on POSIX).
std::string OsNameFor(const platform::OsVersion& os);
std::string FormatNetbiosAddress(const std::array<uint8_t, 6>& address);

}  // namespace VodoZorezire
