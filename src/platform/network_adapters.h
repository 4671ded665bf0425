// Hardware addresses of the machine's network adapters, the machine's
// identity in the statistics events and the install report.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The 8-byte hardware-address field of the first Ethernet or wireless
// adapter (GetAdaptersInfo types 6 and 71; on Linux the first interface of
// ARP type Ethernet, in interface order), unused bytes zero. False when there
// is none.
bool FirstEthernetOrWirelessAddress(std::array<uint8_t, 8>& field);
// A six-byte adapter address: on Windows from the NetBIOS adapter-status
// query, the last adapter that answers; on Linux the first interface that is
// not a loopback. False when none answers.
bool NetbiosAdapterAddress(std::array<uint8_t, 6>& address);

}  // namespace platform
