// Adapter addresses on Windows: the IP Helper's adapter list and the NetBIOS
// adapter status.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <nb30.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/network_adapters.h"

namespace platform {

namespace {

// Compared with IP_ADAPTER_INFO::Type; adapters of any other type are skipped.
constexpr UINT kEthernet = 6;
constexpr UINT kWireless = 71;

// The status query's answer: the adapter's status and room for its names.
struct AdapterStatusBuffer {
  ADAPTER_STATUS status;
  NAME_BUFFER names[30];
};
static_assert(sizeof(AdapterStatusBuffer) == 600, "the status query's buffer");

bool ResetAdapter(UCHAR lana) {
  NCB block = {};
  block.ncb_command = NCBRESET;
  block.ncb_lana_num = lana;
  return Netbios(&block) == NRC_GOODRET;
}

// A call name of "*" padded with spaces asks NetBIOS for the status of the local adapter on that
// lana.
bool QueryAdapterStatus(UCHAR lana, AdapterStatusBuffer& out) {
  NCB block = {};
  block.ncb_command = NCBASTAT;
  block.ncb_lana_num = lana;
  std::memset(block.ncb_callname, ' ', NCBNAMSZ);
  block.ncb_callname[0] = '*';
  block.ncb_buffer = reinterpret_cast<PUCHAR>(&out);
  block.ncb_length = sizeof out;
  return Netbios(&block) == NRC_GOODRET;
}

}  // namespace

// Zero-filled first, so on false the field is all zeros; on true it holds the first eight bytes of
// the first Ethernet or wireless adapter's Address, in list order.
bool FirstEthernetOrWirelessAddress(std::array<uint8_t, 8>& field) {
  field.fill(0);
  // Room for one adapter first; a machine with more says how much it needs.
  std::vector<unsigned char> buffer(sizeof(IP_ADAPTER_INFO));
  ULONG size = static_cast<ULONG>(buffer.size());
  DWORD rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    // The second call uses the size the first call reported.
    rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  if (rc != ERROR_SUCCESS) return false;
  for (const IP_ADAPTER_INFO* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
    if (a->Type != kEthernet && a->Type != kWireless) continue;
    std::copy_n(a->Address, field.size(), field.begin());
    return true;
  }
  return false;
}

bool NetbiosAdapterAddress(std::array<uint8_t, 6>& address) {
  LANA_ENUM lanas = {};
  NCB list = {};
  list.ncb_command = NCBENUM;
  list.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  list.ncb_length = sizeof lanas;
  if (Netbios(&list) != NRC_GOODRET) return false;
  bool found = false;
  // Every lana is visited, and each successful status query overwrites the address, so the result
  // is the address of the last adapter that answered.
  for (UCHAR i = 0; i < lanas.length; ++i) {
    // A failed reset is ignored; only a failed status query skips the adapter.
    ResetAdapter(lanas.lana[i]);
    AdapterStatusBuffer answer = {};
    if (!QueryAdapterStatus(lanas.lana[i], answer)) continue;
    std::copy_n(answer.status.adapter_address, address.size(), address.begin());
    found = true;
  }
  return found;
}

}  // namespace platform
