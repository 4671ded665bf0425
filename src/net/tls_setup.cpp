// The TLS set-up of every libcurl handle: verified peers and host names, the
// CA bundle, the platform's own check where the library leaves it.
#include "net/tls_setup.h"

#include <string>

#include "net/easy_handle.h"
#include "platform/environment.h"
#include "platform/tls_peer.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

std::string CaBundle() { return platform::EnvironmentOr("TARVO_CA_BUNDLE", ""); }

bool OverTls(CURL* curl) {
  char* scheme = nullptr;
  curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
  const std::string name = scheme ? scheme : "";
  return name == "https" || name == "HTTPS";
}

// The host the request goes to (the redirect's, when one is followed), as
// the certificate must name it: without the brackets of an IPv6 address.
std::string RequestHost(CURL* curl) {
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  std::string host;
  const CurlUrl parts(curl_url());
  CurlString part;
  if (parts && url && curl_url_set(parts.Get(), CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parts.Get(), CURLUPART_HOST, part.Receive(), 0) == CURLUE_OK)
    host = part.Get();
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

platform::TlsPeerVerdict CheckSession(CURL* curl, const std::string& host) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
      session->backend != CURLSSLBACKEND_SCHANNEL) {
    platform::TlsPeerVerdict verdict;
    verdict.reason = "the TLS session cannot be examined";
    return verdict;
  }
  return platform::CheckTlsPeer(session->internals, host, CaBundle());
}

// Runs once the connection is up (the handshake done, also on a reused
// connection) and before the request is sent: a refused server never sees
// the request, and the transfer ends with the callback's abort.
int CheckPeerBeforeRequest(void* handle, char*, char*, int, int) {
  return PeerTrustedForRequest(static_cast<CURL*>(handle)) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

}  // namespace

bool PeerTrustedForRequest(CURL* curl) {
  if (!platform::ChecksTlsPeerItself() || !OverTls(curl)) return true;
  const std::string host = RequestHost(curl);
  const platform::TlsPeerVerdict verdict = CheckSession(curl, host);
  if (verdict.trusted) return true;
  WriteLog(LogLevel::Error, "TLS::Refused the certificate of %s: %s\n", host.c_str(), verdict.reason.c_str());
  return false;
}

void ApplyTls(CURL* curl) {
  const std::string bundle = CaBundle();
  if (platform::ChecksTlsPeerItself()) {
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CheckPeerBeforeRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, curl);
    // The library's own check against a CA file refuses the servers of a
    // private CA under Wine even when the file names it; with a bundle the
    // check above decides alone. Without one the library's check (the
    // system's automatic validation) stays, as a second one.
    if (!bundle.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    return;
  }
  if (!bundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());
}

}  // namespace VodoZorezire
