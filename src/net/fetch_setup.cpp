// Request set-up of a fetch: the time limits and stall guards, the speed cap
// of one transfer, and the redirect rule every handle follows.
#include "net/fetch_setup.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>

#include "net/tls_setup.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

constexpr int kDefaultConnectTimeout = 30;
constexpr int kDefaultLowSpeedTime = 60;
// Timed transfers give up below 1000 bytes/s; untimed ones only when nothing
// at all arrives, so a slow but living line is never cut.
constexpr long kTimedLowSpeedLimit = 1000;
constexpr long kUntimedLowSpeedLimit = 1;
constexpr long kMaxRedirects = 10;
constexpr int kDefaultStallFloorSeconds = 15;

std::atomic<int> g_connectTimeout{kDefaultConnectTimeout};
std::atomic<int> g_lowSpeedTime{kDefaultLowSpeedTime};
std::atomic<int> g_stallFloorSeconds{kDefaultStallFloorSeconds};

bool IsHttpsUrl(const char* url) {
  static const char kScheme[] = "https:";
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (!url || std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

// Called before each request of a transfer, those of redirects included.
// A chain that started on plain HTTP may climb to HTTPS, but once there it
// may not fall back: nothing is sent on the plain hop.
int CheckHop(void* clientp, char*, char*, int, int) {
  RedirectGuard* guard = static_cast<RedirectGuard*>(clientp);
  char* url = nullptr;
  curl_easy_getinfo(guard->curl, CURLINFO_EFFECTIVE_URL, &url);
  if (IsHttpsUrl(url)) {
    guard->reachedHttps = true;
    if (PeerTrustedForRequest(guard->curl)) return CURL_PREREQFUNC_OK;
    guard->peerRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (!guard->reachedHttps) return CURL_PREREQFUNC_OK;
  WriteLog(LogLevel::Error, "Redirect from HTTPS to plain HTTP refused: %s\n", url ? url : "");
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace

// Every handle that follows redirects does so under one rule: at most
// kMaxRedirects of them (a server sending a transfer round in circles must
// not hold it for ever), only to HTTP or HTTPS, and from HTTPS to HTTPS only.
// The protocol list refuses what it can before any connection is made; the
// guard, which must outlive the transfer, catches a chain that reached
// HTTPS on a later hop. It takes the place of the before-request check that
// ApplyTls set (a handle has one), so it runs that check itself.
void ApplyRedirectPolicy(CURL* curl, const std::string& url, RedirectGuard* guard) {
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  const bool https = IsHttpsUrl(url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
#else
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, https ? CURLPROTO_HTTPS : (CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  guard->curl = curl;
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CheckHop);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, guard);
}

// A connection that stops delivering must end some time, also when the caller
// set no overall limit.
void ApplyStallGuard(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(g_connectTimeout.load(std::memory_order_relaxed)));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kUntimedLowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(g_lowSpeedTime.load(std::memory_order_relaxed)));
}

bool StopRequested(const CTransferContext* context) { return context && context->IsStopRequested(); }

curl_off_t ToCurlOff(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<curl_off_t>(value);
}

// The time limit of a transfer. A timed transfer also gives up below a
// minimum speed; under a speed cap that minimum stays below the transfer's
// share, so pacing alone never ends it.
void ApplyTimeLimitsAlone(CURL* curl, const FetchRequest& request) {
  if (request.timeout == 0) {
    ApplyStallGuard(curl);
    return;
  }
  if (request.limits.timeoutOnStallOnly) {
    // Only a connection that brings nothing for the whole limit ends.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kUntimedLowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeout));
    return;
  }
  long lowSpeedLimit = kTimedLowSpeedLimit;
  const uint64_t cap = request.limits.paced ? PerTransferSpeedCap(request.context) : 0;
  if (cap > 0)
    lowSpeedLimit = static_cast<long>(std::min<uint64_t>(kTimedLowSpeedLimit, std::max<uint64_t>(1, cap / 2)));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(g_lowSpeedTime.load(std::memory_order_relaxed)));
}

// The time limits, and the stall floor of a transfer that has another
// server to turn to: it leaves a server that only trickles.
void ApplyTimeLimits(CURL* curl, const FetchRequest& request) {
  ApplyTimeLimitsAlone(curl, request);
  const uint32_t floor = request.limits.stallFloor;
  if (floor == 0) return;
  const uint64_t cap = request.limits.paced ? PerTransferSpeedCap(request.context) : 0;
  const uint64_t limit = cap > 0 ? std::min<uint64_t>(floor, std::max<uint64_t>(1, cap / 2)) : floor;
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limit));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(g_stallFloorSeconds.load(std::memory_order_relaxed)));
}

uint64_t PerTransferSpeedCap(const CTransferContext* context) {
  if (!context) return 0;
  const uint64_t limit = context->SpeedLimit();
  const int32_t workers = context->WorkerCount();
  return workers > 0 ? limit / static_cast<uint64_t>(workers) : limit;
}

void SetStallGuard(int connectTimeoutSeconds, int lowSpeedTimeSeconds) {
  g_connectTimeout.store(connectTimeoutSeconds > 0 ? connectTimeoutSeconds : kDefaultConnectTimeout,
                         std::memory_order_relaxed);
  g_lowSpeedTime.store(lowSpeedTimeSeconds > 0 ? lowSpeedTimeSeconds : kDefaultLowSpeedTime, std::memory_order_relaxed);
}

void SetStallFloorWindow(int seconds) {
  g_stallFloorSeconds.store(seconds > 0 ? seconds : kDefaultStallFloorSeconds, std::memory_order_relaxed);
}

}  // namespace VodoZorezire
