// The URLs a transfer of ours may go to: http and https only. A URL from a
// seed, the command line or the environment names any scheme it likes.
#pragma once

#include <string>

#include "platform/proxy.h"

namespace platform {

// "http://" or "https://" (any case) with a host and, if it names one, a
// port of 1 to 65535.
inline bool IsWebUrl(const std::string& url) {
  if (url.find("://") == std::string::npos) return false;
  const UrlParts parts = SplitUrl(url);
  return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty() && parts.port > 0;
}

}  // namespace platform
