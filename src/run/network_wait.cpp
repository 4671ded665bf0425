// The wait for a network that went away: pauses that grow, a small fetch of
// the seed after each, the time waited shown to the player.
#include "run/network_wait.h"

#include <algorithm>
#include <string>

#include "run/download_context.h"
#include "run/file_download_pool.h"
#include "net/fetch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

constexpr uint32_t kFirstPauseSeconds = 2;
constexpr uint32_t kLongestPauseSeconds = 60;
constexpr unsigned kStopPollMs = 50;
// A server that does not answer within this is still away.
constexpr int32_t kProbeTimeoutSeconds = 10;

uint32_t SecondsSince(uint64_t startMs) { return static_cast<uint32_t>((platform::TickCount64() - startMs) / 1000); }

// Sleeps until the time has come or a stop is asked for, keeping the time
// waited up to date. False on a stop.
bool PauseUntil(CDownloadContext* context, uint64_t untilMs, uint64_t outageStartMs, uint32_t retries) {
  while (platform::TickCount64() < untilMs) {
    if (context->IsStopRequested()) return false;
    context->SetNetworkWait(SecondsSince(outageStartMs), retries);
    platform::SleepMs(kStopPollMs);
  }
  return !context->IsStopRequested();
}

// One byte of a file that is left, from each of the run's file servers in
// turn: any answer at all (even a refusal) shows the way to a server is open.
bool AnyServerAnswers(CDownloadContext* context, const std::string& fileName) {
  const std::string probe = context->DlDir() + "/network-probe.data";
  bool answered = false;
  for (size_t server = 0; server < context->Servers().Count() && !answered; ++server) {
    FetchOutcome outcome;
    FetchRequest request;
    request.context = context;
    request.url = FileUrl(context->Servers().Url(server), fileName);
    request.target = probe;
    request.rangeFirst = 0;
    request.rangeLast = 0;
    request.timeout = kProbeTimeoutSeconds;
    request.limits.paced = false;
    request.outcome = &outcome;
    if (request.url.empty()) continue;
    FetchURLWithTimeout(request);
    answered = outcome.result == FetchResult::Kept || outcome.httpStatus != 0;
    if (context->IsStopRequested()) break;
  }
  platform::DeleteFileAt(probe);
  platform::DeleteFileAt(probe + ".tmp");
  return answered;
}

}  // namespace

uint32_t NetworkRetryPauseSeconds(uint32_t attempt) {
  uint32_t pause = kFirstPauseSeconds;
  for (uint32_t i = 1; i < attempt && pause < kLongestPauseSeconds; ++i) pause *= 2;
  return std::min(pause, kLongestPauseSeconds);
}

bool WaitForNetwork(CDownloadContext* context, uint64_t outageStartMs, const std::string& fileName) {
  const uint64_t limitMs = outageStartMs + static_cast<uint64_t>(context->NetworkWaitLimit()) * 1000;
  context->SetState(DOWNLOAD_STATE_WAITING_FOR_NETWORK);
  for (uint32_t attempt = 1;; ++attempt) {
    const uint64_t now = platform::TickCount64();
    if (now >= limitMs) break;
    const uint64_t next = std::min<uint64_t>(now + NetworkRetryPauseSeconds(attempt) * 1000ull, limitMs);
    WriteLog(LogLevel::Error, "NETWORK WAIT::The network is gone (waited %u s); trying again in %u s\n",
             SecondsSince(outageStartMs), static_cast<unsigned>((next - now + 999) / 1000));
    if (!PauseUntil(context, next, outageStartMs, attempt - 1)) return false;
    context->SetNetworkWait(SecondsSince(outageStartMs), attempt);
    if (AnyServerAnswers(context, fileName)) {
      WriteLog(LogLevel::Info, "NETWORK WAIT::The server answers again after %u s; going on\n",
               SecondsSince(outageStartMs));
      context->SetState(DOWNLOAD_STATE_DOWNLOADING);
      return true;
    }
    if (context->IsStopRequested()) return false;
  }
  WriteLog(LogLevel::Error, "NETWORK WAIT::No server answered within %u s; giving up\n", context->NetworkWaitLimit());
  return false;
}

}  // namespace VodoZorezire
