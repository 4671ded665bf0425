// The TLS set-up every libcurl handle of the program gets, transfers and
// collectors alike: certificates and host names are verified, a CA bundle
// named in TARVO_CA_BUNDLE is trusted besides the system's roots (test
// servers, private mirrors), and where the TLS library leaves the check to
// a system that may pass anything, the program checks the server itself
// before each request goes out.
#pragma once

#include <curl/curl.h>

namespace VodoZorezire {

void ApplyTls(CURL* curl);

// The check ApplyTls runs before each request, for a handle that needs its
// own before-request function (libcurl keeps one per handle): false when the
// request goes over TLS to a server the program refuses (logged).
bool PeerTrustedForRequest(CURL* curl);

}  // namespace VodoZorezire
