// Which URLs a transfer may go to, and the libcurl options that hold every
// handle to them.
#include "net/web_protocols.h"

#include "platform/proxy.h"

namespace VodoZorezire {

bool IsWebUrl(const std::string& url) {
  if (url.find("://") == std::string::npos) return false;
  const platform::UrlParts parts = platform::SplitUrl(url);
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty() && parts.port > 0;
}

// The string form (libcurl 7.85 and later, as both builds have) names
// protocols the bitmask has no bit for; the bitmask stays for an older
// library.
void LimitToWebProtocols(CURL* curl) {
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

}  // namespace VodoZorezire
