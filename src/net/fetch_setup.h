// Request set-up of a fetch, shared by its files: the state a running
// transfer's callbacks keep, the time limits, the stall guard and the
// redirect rule.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "net/easy_handle.h"
#include "net/fetch.h"
#include "net/fetch_answer.h"

namespace VodoZorezire {

// What the hops of one transfer have passed through so far.
struct RedirectGuard {
  CURL* curl = nullptr;
  bool reachedHttps = false;
  // The server's certificate was refused: the abort that ends the transfer
  // is told as an untrusted certificate.
  bool peerRefused = false;
};

// What the callbacks of a running transfer need beyond its request.
struct TransferState {
  CURL* curl = nullptr;
  curl_off_t cap = 0;    // the receive cap libcurl was given last
  bool stopped = false;  // a callback asked libcurl to abort
  AnswerHeaders answer;  // of the answer under way
  // A partial answer was refused at its headers, before any of its bytes.
  bool wrongRange = false;
  HeaderList headers;
  RedirectGuard redirects;
};

// Every handle that follows redirects does so under one rule: at most ten
// of them, only to HTTP or HTTPS, and from HTTPS to HTTPS only. The guard
// must outlive the transfer.
void ApplyRedirectPolicy(CURL* curl, const std::string& url, RedirectGuard* guard);

// The connect time-out and low-speed abort of a request with no overall limit.
void ApplyStallGuard(CURL* curl);

// The time limits of a transfer, and its stall floor.
void ApplyTimeLimits(CURL* curl, const FetchRequest& request);

bool StopRequested(const CTransferContext* context);

// A byte count as libcurl's offset, capped at its largest value.
curl_off_t ToCurlOff(uint64_t value);

}  // namespace VodoZorezire
