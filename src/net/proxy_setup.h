// The proxy choice of the process, and the one place every libcurl handle of
// the program takes it from: the seed, the list, the files, the size probes
// and the statistics post alike. libcurl is told the proxy (or "none")
// explicitly, so its own reading of the environment never decides.
#pragma once

#include <curl/curl.h>

#include <string>

namespace VodoZorezire {

enum class ProxyMode {
  System,  // the system's settings (Internet Options; the environment on POSIX)
  None,    // always direct
  Fixed,   // one proxy for every request
};

// Set once, before the first request (tarvo-get's --proxy; System by
// default). Forgets what was resolved before.
void SetProxyChoice(ProxyMode mode, const std::string& proxyUrl = std::string());
// Parses "none", "system" or a proxy URL (a scheme of http, https, socks4,
// socks4a, socks5 or socks5h, or none for http); false for anything else.
bool ParseProxyChoice(const std::string& text, ProxyMode& mode, std::string& proxyUrl);

// The proxy for url under the choice, empty for direct. The system's answer
// is asked once per scheme, host and port, and kept until the choice is
// set again or ForgetResolvedProxies.
std::string ProxyFor(const std::string& url);
// A new run asks the system again (its settings may have changed).
void ForgetResolvedProxies();

// The proxy for the handle's URL, or none.
void ApplyProxy(CURL* curl, const std::string& url);
// Whether a transfer of url that ended with code failed at its proxy: the
// proxy could not be resolved or reached, refused the tunnel, or asked for
// credentials. False when the request went direct.
bool FailedAtProxy(CURL* curl, const std::string& url, CURLcode code);

// A proxy URL as it may be shown or logged: without user name and password.
std::string ProxyForDisplay(const std::string& proxyUrl);

}  // namespace VodoZorezire
