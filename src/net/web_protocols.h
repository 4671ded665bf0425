// The only protocols a transfer of ours speaks: http and https. A URL from a
// seed, the command line or the environment names any scheme it likes, and
// libcurl would follow it to a port and a protocol the text chose.
#pragma once

#include <curl/curl.h>

#include <string>

namespace VodoZorezire {

// "http://" or "https://" (any case) with a host and, if it names one, a
// port of 1 to 65535.
bool IsWebUrl(const std::string& url);

// Restricts the handle to http and https for its own URL and every redirect.
void LimitToWebProtocols(CURL* curl);

}  // namespace VodoZorezire
