// Adapter addresses on Linux, from the interfaces in /sys/class/net.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/directory_list.h"
#include "platform/network_adapters.h"

namespace platform {

namespace {

// Compared with the number in each interface's type file under /sys/class/net.
constexpr unsigned kArpEthernet = 1;
constexpr unsigned kArpLoopback = 772;

struct Interface {
  long index = 0;
  unsigned type = 0;
  // Empty when the address file is missing or its text is not a colon-separated hex list.
  std::vector<uint8_t> address;
};

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "02:fc:00:00:00:01" -> its bytes; empty when the text is not such a list.
std::vector<uint8_t> ParseAddress(const std::string& text) {
  std::vector<uint8_t> bytes;
  // Each byte takes two hex digits and a colon, hence the step of three: "02:fc" reads "02" at 0
  // and "fc" at 3.
  for (size_t at = 0; at + 2 <= text.size(); at += 3) {
    char* end = nullptr;
    const std::string pair = text.substr(at, 2);
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    // Both characters must be hex digits and, unless they end the text, be followed by a colon;
    // any other text empties the whole result.
    if (*end != '\0' || (at + 2 < text.size() && text[at + 2] != ':')) return {};
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

// The interfaces in the system's own order (by interface index).
std::vector<Interface> ListInterfaces() {
  const std::string root = "/sys/class/net/";
  std::vector<std::string> names;
  std::vector<Interface> found;
  if (!ListDirectory(root, &names)) return found;
  for (const std::string& name : names) {
    Interface i;
    // An unreadable ifindex parses as 0 and so sorts ahead of every real interface.
    i.index = std::strtol(FirstLineOf(root + name + "/ifindex").c_str(), nullptr, 10);
    i.type = static_cast<unsigned>(std::strtoul(FirstLineOf(root + name + "/type").c_str(), nullptr, 10));
    i.address = ParseAddress(FirstLineOf(root + name + "/address"));
    found.push_back(std::move(i));
  }
  std::sort(found.begin(), found.end(), [](const Interface& a, const Interface& b) { return a.index < b.index; });
  return found;
}

}  // namespace

bool FirstEthernetOrWirelessAddress(std::array<uint8_t, 8>& field) {
  field.fill(0);
  for (const Interface& i : ListInterfaces()) {
    // Wireless interfaces have the Ethernet type too.
    if (i.type != kArpEthernet) continue;
    // A six-byte address fills the first six bytes of the field and leaves the last two zero.
    std::copy_n(i.address.begin(), std::min(i.address.size(), field.size()), field.begin());
    return true;
  }
  return false;
}

bool NetbiosAdapterAddress(std::array<uint8_t, 6>& address) {
  for (const Interface& i : ListInterfaces()) {
    // Loopback is skipped, as is any interface with fewer than six address bytes; the first six
    // bytes of the lowest-index interface left are taken.
    if (i.type == kArpLoopback || i.address.size() < address.size()) continue;
    std::copy_n(i.address.begin(), address.size(), address.begin());
    return true;
  }
  return false;
}

}  // namespace platform
