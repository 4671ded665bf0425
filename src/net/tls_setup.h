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

}  // namespace VodoZorezire
