// The only protocols a transfer of ours speaks: http and https (see
// platform/web_url.h for the URLs). Without the restriction libcurl would
// follow a URL to whatever protocol and port its text chose.
#pragma once

#include <curl/curl.h>

namespace VodoZorezire {

// Restricts the handle to http and https for its own URL and every redirect.
void LimitToWebProtocols(CURL* curl);

}  // namespace VodoZorezire
