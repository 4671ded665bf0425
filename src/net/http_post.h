// A small body posted to a collector (statistics events): the same TLS
// set-up as every transfer of the program, so certificate checks and the CA
// bundle are decided in one place, and a time limit, so an absent or silent
// collector never holds the caller for longer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VodoZorezire {

// Posts body to url with the given header lines ("Name:value"); connecting
// and the whole exchange are each bounded by timeoutSeconds. Redirects are
// not followed. The answer's body is read and dropped. The answer's HTTP
// status, 0 when none came.
int32_t PostBody(const std::string& url, const std::string& body, const std::vector<std::string>& headers,
                 int32_t timeoutSeconds);

}  // namespace VodoZorezire
