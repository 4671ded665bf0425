// The proxy the environment names for a URL on POSIX.
#include <cstdlib>

#include "platform/proxy.h"

namespace platform {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const std::string value = Variable(name);
    if (!value.empty()) return value;
  }
  return std::string();
}

}  // namespace

// As libcurl reads them: http_proxy only in lower case (a CGI program gets
// the request's Proxy header as HTTP_PROXY).
std::string SystemProxyFor(const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  std::string proxy;
  if (parts.scheme == "https") proxy = FirstSet({"https_proxy", "HTTPS_PROXY"});
  if (parts.scheme == "http") proxy = Variable("http_proxy");
  if (proxy.empty()) proxy = FirstSet({"all_proxy", "ALL_PROXY"});
  if (proxy.empty()) return proxy;
  if (InBypassList(FirstSet({"no_proxy", "NO_PROXY"}), parts.host, parts.port)) return std::string();
  return WithProxyScheme(proxy);
}

}  // namespace platform
