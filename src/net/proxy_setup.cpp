// The process's proxy choice, and the proxy every libcurl handle takes from
// it.
#include "net/proxy_setup.h"

#include <map>
#include <mutex>

#include "platform/proxy.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

struct ProxyState {
  std::mutex lock;
  // Held while the system is asked, so that transfers starting together
  // ask once per origin (a configuration script may take its time).
  std::mutex resolving;
  ProxyMode mode = ProxyMode::System;
  std::string fixed;
  std::map<std::string, std::string> resolved;  // "scheme://host:port" -> proxy
};

ProxyState& State() {
  static ProxyState* state = new ProxyState();  // outlives every thread's last request
  return *state;
}

std::string OriginKey(const platform::UrlParts& parts) {
  return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
}

// The choice's answer when it needs no asking: none, the fixed proxy, or
// what the system said for the origin before.
bool KnownProxy(ProxyState& state, const std::string& key, std::string& proxy) {
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.mode != ProxyMode::System) {
    proxy = state.mode == ProxyMode::Fixed ? state.fixed : std::string();
    return true;
  }
  const auto known = state.resolved.find(key);
  if (known == state.resolved.end()) return false;
  proxy = known->second;
  return true;
}

bool KnownProxyScheme(const std::string& url) {
  const size_t end = url.find("://");
  if (end == std::string::npos) return true;
  const std::string scheme = url.substr(0, end);
  for (const char* known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"})
    if (scheme == known) return true;
  return false;
}

}  // namespace

void SetProxyChoice(ProxyMode mode, const std::string& proxyUrl) {
  ProxyState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.mode = mode;
  state.fixed = mode == ProxyMode::Fixed ? platform::WithProxyScheme(proxyUrl) : std::string();
  state.resolved.clear();
}

bool ParseProxyChoice(const std::string& text, ProxyMode& mode, std::string& proxyUrl) {
  proxyUrl.clear();
  if (text == "none") {
    mode = ProxyMode::None;
    return true;
  }
  if (text == "system") {
    mode = ProxyMode::System;
    return true;
  }
  if (text.empty() || !KnownProxyScheme(text)) return false;
  const platform::UrlParts parts = platform::SplitUrl(platform::WithProxyScheme(text));
  if (parts.host.empty() || parts.port < 0) return false;
  mode = ProxyMode::Fixed;
  proxyUrl = text;
  return true;
}

void ForgetResolvedProxies() {
  ProxyState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.resolved.clear();
}

std::string ProxyFor(const std::string& url) {
  ProxyState& state = State();
  const std::string key = OriginKey(platform::SplitUrl(url));
  std::string known;
  if (KnownProxy(state, key, known)) return known;
  std::lock_guard<std::mutex> asking(state.resolving);
  if (KnownProxy(state, key, known)) return known;
  const std::string proxy = platform::SystemProxyFor(url);
  std::lock_guard<std::mutex> hold(state.lock);
  state.resolved.emplace(key, proxy);
  WriteLog(LogLevel::Info, "PROXY::%s goes %s%s\n", key.c_str(), proxy.empty() ? "direct" : "through ",
           ProxyForDisplay(proxy).c_str());
  return proxy;
}

void ApplyProxy(CURL* curl, const std::string& url) {
  const std::string proxy = ProxyFor(url);
  // An empty proxy is libcurl's "none"; an empty no-proxy list keeps its
  // reading of no_proxy from overruling the choice.
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
}

bool FailedAtProxy(CURL* curl, const std::string& url, CURLcode code) {
  if (code == CURLE_OK || ProxyFor(url).empty()) return false;
  if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT) return true;
#if LIBCURL_VERSION_NUM >= 0x074900
  if (code == CURLE_PROXY) return true;
#endif
  long connectCode = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return connectCode >= 300 || status == 407;
}

// Only the scheme, host and port: whatever comes before the last '@' is
// user information, however it is written (a password may hold an
// unencoded '/', '?', '#' or '@'), and nothing after the port is needed to
// name a proxy. Without a port, the one libcurl takes for the scheme.
std::string ProxyForDisplay(const std::string& proxyUrl) {
  const size_t schemeEnd = proxyUrl.find("://");
  const std::string scheme = schemeEnd == std::string::npos ? std::string() : proxyUrl.substr(0, schemeEnd);
  std::string rest = schemeEnd == std::string::npos ? proxyUrl : proxyUrl.substr(schemeEnd + 3);
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest.erase(0, at + 1);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const bool bracketed = !rest.empty() && rest[0] == '[';
  const size_t colon = rest.rfind(':');
  const bool hasPort = colon != std::string::npos && (!bracketed || colon > rest.find(']'));
  if (!hasPort && !rest.empty()) rest += scheme == "https" ? ":443" : ":1080";
  return (scheme.empty() ? std::string() : scheme + "://") + rest;
}

}  // namespace VodoZorezire
