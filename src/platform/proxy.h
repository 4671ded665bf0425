// The proxy the system's settings name for a URL. Windows: the current
// user's Internet Options as WinHTTP reads them (a static proxy with its
// bypass list, an automatic configuration script, automatic detection).
// POSIX: the usual environment variables (http_proxy for http URLs,
// https_proxy or HTTPS_PROXY for https ones, else all_proxy or ALL_PROXY;
// no_proxy or NO_PROXY lists the hosts that go direct).
#pragma once

#include <string>

namespace platform {

// The proxy for url as "scheme://[user:password@]host:port" (http:// when the
// settings name no scheme); empty when the request goes direct.
std::string SystemProxyFor(const std::string& url);

// ---- the rules both systems' settings share, for the implementations ----

// The host of a URL (without brackets or port), lower case; its scheme
// lower case without "://", and its port (the scheme's default when none;
// -1 when the URL names one that is no port: not 1 to 65535 in digits).
struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
};
UrlParts SplitUrl(const std::string& url);

// Whether host:port is in a bypass list: entries separated by ',', ';' or
// white space; "*" matches every host; "<local>" matches host names without
// a dot; an entry with '*' is a wildcard over the host (and ":port" when it
// names one); ".example.com" and "example.com" match example.com and every
// host under it. No host is bypassed implicitly: the loopback address goes
// through the proxy unless the list names it.
bool InBypassList(const std::string& list, const std::string& host, int port);

// A proxy setting as the settings write it: "host:port", or per scheme
// "http=host:port;https=host:port" (the https entry for https URLs, the
// http one for http URLs, else a "socks=" one), or a list of proxies of
// which the first is taken. Empty when it names none for the scheme.
std::string ProxyForScheme(const std::string& setting, const std::string& scheme);

// The proxy URL with "http://" added when it names no scheme.
std::string WithProxyScheme(const std::string& proxy);

}  // namespace platform
