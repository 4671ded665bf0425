// The proxy settings as the system or the command line give them:
// "proxy\n--\nbypass list\n--\nper-scheme setting".
#include "fuzz_input.h"
#include "net/proxy_setup.h"
#include "platform/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> parts = FuzzParts(data, size, 3);
  VodoZorezire::ProxyMode mode;
  std::string proxyUrl;
  VodoZorezire::ParseProxyChoice(parts[0], mode, proxyUrl);
  const platform::UrlParts url = platform::SplitUrl(parts[0]);
  FUZZ_CHECK(url.port >= -1 && url.port <= 65535);
  platform::InBypassList(parts[1], url.host, url.port);
  platform::InBypassList(parts[1], "127.0.0.1", 80);
  platform::WithProxyScheme(platform::ProxyForScheme(parts[2], "http"));
  platform::ProxyForScheme(parts[2], "https");
  return 0;
}
