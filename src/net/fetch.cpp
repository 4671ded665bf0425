// The fetch: a request turned into one transfer on the caller's thread
// (fetch_thread), its callbacks, and the entry points FetchURL, FetchToFile
// and the size probe. Set-up, answer checks and writing are in fetch_setup,
// fetch_answer and fetch_write.
#include "net/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "net/easy_handle.h"
#include "net/fetch_answer.h"
#include "net/fetch_setup.h"
#include "net/fetch_write.h"
#include "net/proxy_setup.h"
#include "net/tls_setup.h"
#include "net/web_protocols.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// A cap changed during the run reaches transfers under way, not only the
// next ones.
void FollowSpeedCap(FetchTransfer* transfer) {
  const FetchRequest& request = transfer->request;
  if (!request.limits.paced || !request.context || !transfer->state) return;
  const curl_off_t cap = ToCurlOff(PerTransferSpeedCap(request.context));
  if (cap == transfer->state->cap) return;
  curl_easy_setopt(transfer->state->curl, CURLOPT_MAX_RECV_SPEED_LARGE, cap);
  transfer->state->cap = cap;
}

// Installed for every transfer, with or without a caller's progress
// callback: it is how a pause cuts a transfer short (libcurl calls it at
// least about once a second, also while nothing arrives), and it adapts
// libcurl's current callback to the classic double-based shape the callers
// implement.
int TransferInfo(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  FetchTransfer* transfer = static_cast<FetchTransfer*>(clientp);
  FetchRequest& request = transfer->request;
  int abort = StopRequested(request.context) ? 1 : 0;
  if (!abort) {
    FollowSpeedCap(transfer);
    if (request.progress)
      abort = request.progress(&request, static_cast<double>(dltotal), static_cast<double>(dlnow),
                               static_cast<double>(ultotal), static_cast<double>(ulnow));
  }
  if (abort && transfer->state) transfer->state->stopped = true;
  return abort;
}

// Reads the headers of a transfer's answers and refuses, before its body, a
// partial answer that is not the range asked for.
size_t TransferHeader(char* data, size_t size, size_t count, void* userdata) {
  FetchTransfer* transfer = static_cast<FetchTransfer*>(userdata);
  const size_t n = size * count;
  TransferState& state = *transfer->state;
  if (!ReadHeaderLine(state.answer, data, n)) return n;
  if (state.answer.status != 206 || transfer->range.empty() || AnswersRange(*transfer, state.answer)) return n;
  WriteLog(LogLevel::Info, "fetch_thread answer is not the range asked for: range:%s, Content-Range:%s, url:%s\n",
           transfer->range.c_str(), state.answer.contentRange.c_str(), transfer->request.url.c_str());
  state.wrongRange = true;
  return 0;
}

size_t ProbeHeader(char* data, size_t size, size_t count, void* userdata) {
  ReadHeaderLine(*static_cast<AnswerHeaders*>(userdata), data, size * count);
  return size * count;
}

// The size probe's way to notice a pause.
int ProbeInfo(void* clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return StopRequested(static_cast<const CTransferContext*>(clientp)) ? 1 : 0;
}

// The body bytes a request may bring: what its range asks for, else the rest
// of the resource from where it starts; -1 when neither is known.
int64_t BodyLimit(bool hasStart, uint64_t start, bool hasEnd, uint64_t end, int64_t resourceSize) {
  if (hasStart && hasEnd) return end >= start ? static_cast<int64_t>(ToCurlOff(end - start + 1)) : 0;
  if (hasEnd) return static_cast<int64_t>(ToCurlOff(end));
  if (resourceSize < 0) return -1;
  return start < static_cast<uint64_t>(resourceSize) ? resourceSize - static_cast<int64_t>(start) : 0;
}

void ConfigureHandle(CURL* curl, FetchTransfer* transfer, WriteFileContext* sink, TransferState* state) {
  const FetchRequest& request = transfer->request;
  ApplyTimeLimits(curl, request);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  LimitToWebProtocols(curl);
  if (!transfer->range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, transfer->range.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteFileFunc);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
  ApplyTls(curl);
  ApplyProxy(curl, request.url);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
  // Our callback takes the place of libcurl's meter on standard error.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TransferHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer);
  if (!transfer->range.empty() && !request.limits.ifRange.empty()) {
    state->headers.reset(curl_slist_append(nullptr, ("If-Range: " + request.limits.ifRange).c_str()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, state->headers.get());
  }
  ApplyRedirectPolicy(curl, request.url, &state->redirects);
  if (request.context && request.limits.paced) {
    state->cap = ToCurlOff(PerTransferSpeedCap(request.context));
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, state->cap);
  }
}

// What a failed request leaves for telling its cause: the system's code of
// its connection and the server it last went to.
void NoteTransportFacts(CURL* curl, const RedirectGuard& redirects, FetchOutcome* outcome) {
  long osError = 0;
  if (curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError) == CURLE_OK)
    outcome->systemError = static_cast<int>(osError);
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  outcome->server = ServerOf(url);
  // Refused by our own check of the peer (where the platform makes it), not
  // by the library's: the same fault for the player, and told by the code
  // the library would have given.
  if (redirects.peerRefused) outcome->transferCode = CURLE_PEER_FAILED_VERIFICATION;
}

// A proxy that fails is the player's network, not the server: the run is
// told, so that it can say so.
void NoteProxyOutcome(CURL* curl, const std::string& url, CURLcode code, const CTransferContext* context,
                      FetchOutcome* outcome) {
  if (!FailedAtProxy(curl, url, code)) return;
  WriteLog(LogLevel::Error, "PROXY::The proxy %s failed for %s (transfer code %d)\n",
           ProxyForDisplay(ProxyFor(url)).c_str(), url.c_str(), static_cast<int>(code));
  if (outcome) outcome->proxyFailed = true;
  if (context) context->NoteProxyFailure();
}

// The handle one transfer runs on: the caller's, else one of its own that
// goes when the transfer ends. A caller's handle is reset before the transfer
// (nothing an earlier one set holds) and after it (no option points into the
// transfer's sink, state or header list once they are gone).
class TransferHandle {
 public:
  explicit TransferHandle(EasyHandle* reused) : m_handle(reused ? reused : &m_own.emplace()) {
    if (reused) reused->Reset();
  }
  ~TransferHandle() {
    if (!m_own) m_handle->Reset();
  }
  TransferHandle(const TransferHandle&) = delete;
  TransferHandle& operator=(const TransferHandle&) = delete;

  EasyHandle& operator*() const { return *m_handle; }

 private:
  std::optional<EasyHandle> m_own;
  EasyHandle* m_handle;
};

// Runs the transfer on the caller's handle or on one of its own. Nothing,
// logged, when no handle could be made.
std::optional<CURLcode> Perform(FetchTransfer* transfer, WriteFileContext* sink, TransferState* state, long* status) {
  const TransferHandle lease(transfer->request.handle);
  EasyHandle& handle = *lease;
  CURL* curl = handle.get();
  if (!curl) {
    WriteLog(LogLevel::Info, "fetch_thread error: url:%s, filename:%s code:%i\n", transfer->request.url.c_str(),
             transfer->tempPath.c_str(), static_cast<int>(CURLE_FAILED_INIT));
    return std::nullopt;
  }
  state->curl = curl;
  transfer->state = state;
  handle.JoinConnections(transfer->request.context);
  ConfigureHandle(curl, transfer, sink, state);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
  if (code != CURLE_OK) NoteTransportFacts(curl, state->redirects, &transfer->outcome);
  transfer->state = nullptr;
  NoteProxyOutcome(curl, transfer->request.url, code, transfer->request.context, &transfer->outcome);
  return code;
}

}  // namespace

int fetch_thread(FetchTransfer* transfer) {
  const FetchRequest& request = transfer->request;
  FetchOutcome& outcome = transfer->outcome;
  outcome = FetchOutcome();
  // A paused run starts nothing, and above all truncates no partial file.
  if (StopRequested(request.context)) {
    outcome.result = FetchResult::Stopped;
    return 0;
  }
  platform::File file;
  if (!OpenPartialFile(*transfer, file)) {
    outcome.systemError = platform::LastErrorCode();
    return 0;
  }

  WriteFileContext sink;
  sink.file = &file;
  sink.context = request.context;
  const bool inPlace = WritesInPlace(*transfer);
  sink.startSize = inPlace ? request.limits.inPlaceAt : transfer->resume ? std::max<int64_t>(file.Size(), 0) : 0;
  sink.bodyLimit = transfer->bodyLimit;
  sink.paced = request.limits.paced && request.context != nullptr;
  sink.observer = request.limits.observer;
  sink.transfer = transfer;
  ObserveResumedPart(*transfer, inPlace ? 0 : sink.startSize);

  TransferState state;
  long status = 0;
  const std::optional<CURLcode> performed = Perform(transfer, &sink, &state, &status);
  if (!performed) return 0;
  const CURLcode code = *performed;
  const long expected = transfer->range.empty() ? 200 : 206;
  outcome.httpStatus = static_cast<int32_t>(status);
  outcome.transferCode = static_cast<int>(code);
  if (state.redirects.peerRefused) outcome.transferCode = CURLE_PEER_FAILED_VERIFICATION;

  const int kept = code != CURLE_OK ? KeepOrDiscardPartial(transfer, sink, file, code, status, expected, state)
                                    : KeepCompletePartial(transfer, sink, file, status, expected);
  outcome.bodyWritten = static_cast<int64_t>(sink.written);
  return kept;
}

namespace {

// The range string and the body limit of a request; a resume moves the
// range's start past the bytes already there.
void BuildTransfer(FetchTransfer& transfer, const FetchRequest& request, const std::string& tempPath) {
  transfer.request = request;
  transfer.tempPath = tempPath;
  transfer.responseCode = 200;
  const bool hasEnd = request.rangeLast.has_value();
  const uint64_t end = request.rangeLast.value_or(0);
  bool hasStart = request.rangeFirst.has_value();
  uint64_t start = request.rangeFirst.value_or(0);
  transfer.resume = request.resumeOffset != 0;
  if (transfer.resume) {
    hasStart = true;
    start += request.resumeOffset;
  }
  char range[64] = {};
  if (hasStart && hasEnd)
    std::snprintf(range, sizeof range, "%" PRId64 "-%" PRId64, static_cast<int64_t>(start), static_cast<int64_t>(end));
  else if (hasStart)
    std::snprintf(range, sizeof range, "%" PRId64 "-", static_cast<int64_t>(start));
  else if (hasEnd)
    std::snprintf(range, sizeof range, "-%" PRId64, static_cast<int64_t>(end));
  transfer.range = range;
  transfer.bodyLimit = BodyLimit(hasStart, start, hasEnd, end, request.limits.resourceSize);
}

// The transfer runs on the caller's thread. The fetch's shape holds as it
// did with a thread per transfer: fetch_thread's exit code (1 kept, 0 not) is
// the result, the caller is blocked for the whole transfer, and only the
// progress callback, through the run's stop flag, cuts it short; a stall
// ends by libcurl's low-speed limit. A second thread bought nothing (the
// caller did no work meanwhile) and cost a hand-over and a wake-up per file,
// which on many small files was a large part of each file's time.
bool RunTransfer(FetchTransfer& transfer, FetchOutcome* outcome) {
  const int exitCode = fetch_thread(&transfer);
  if (outcome) *outcome = transfer.outcome;
  return exitCode == 1;
}

}  // namespace

bool FetchToFile(const FetchRequest& request, const std::string& partialPath) {
  FetchTransfer transfer;
  BuildTransfer(transfer, request, partialPath);
  return RunTransfer(transfer, request.outcome);
}

bool FetchURL(const FetchRequest& request) {
  FetchOutcome own;
  FetchOutcome& result = request.outcome ? *request.outcome : own;
  const std::string& url = request.url;
  const std::string& targetPath = request.target;
  const FetchLimits& limits = request.limits;
  const bool inPlace = limits.inPlaceAt >= 0;
  const std::string tempPath = inPlace ? targetPath : targetPath + ".tmp";
  FetchTransfer transfer;
  BuildTransfer(transfer, request, tempPath);
  transfer.keepFileOpen = !inPlace && static_cast<bool>(limits.handOver);
  if (!RunTransfer(transfer, &result)) {
    WriteLog(LogLevel::Error, "FETCH URL::Failed to download file %s!\n", url.c_str());
    return false;
  }
  if (inPlace) return true;
  // Checked before it takes the target's name: a file that fails its check
  // must never stand where a later run would take it for finished.
  if (limits.verify && !limits.verify(tempPath)) {
    WriteLog(LogLevel::Error, "FETCH URL::Downloaded %s, but it failed its check and was removed!\n", url.c_str());
    transfer.keptFile.Close();
    platform::DeleteFileAt(tempPath);
    result.result = FetchResult::Rejected;
    return false;
  }
  WriteLog(LogLevel::Info, "FETCH URL::Downloading %s successfully, moving file now...\n", url.c_str());
  if (transfer.keptFile.IsOpen() && limits.handOver(transfer.keptFile, tempPath, targetPath)) return true;
  transfer.keptFile.Close();
  if (platform::IsReadOnly(targetPath)) platform::SetReadOnly(targetPath, false);
  if (!MoveFileOverwrite(tempPath, targetPath)) {
    result.systemError = platform::LastErrorCode();
    WriteLog(LogLevel::Error, "FETCH URL::Failed to do SHMoveFileOperation: %s, to file name: %s, error: %s",
             tempPath.c_str(), targetPath.c_str(), GetLastErrorText().c_str());
    result.result = FetchResult::LocalError;
    return false;
  }
  return true;
}

bool FetchURLWithTimeout(const FetchRequest& request) {
  FetchRequest native = request;
  std::replace(native.target.begin(), native.target.end(), '/', platform::NativeSeparator());
  return FetchURL(native);
}

namespace {

void LogProbeFailure(int code, long status) {
  WriteLog(LogLevel::Error, "REVURE ERROR::Failed to get file size, retCode: %d, response: %d.\n", code,
           static_cast<int>(status));
}

}  // namespace

bool GetRemoteFileSize(const std::string& url, double& size, const CTransferContext* context, SizeAnswer* answer) {
  size = 0;
  SizeAnswer own;
  SizeAnswer& told = answer ? *answer : own;
  told = SizeAnswer();
  FetchOutcome& result = told.outcome;
  RedirectGuard redirects;
  EasyHandle handle;
  CURL* curl = handle.get();
  if (!curl) {
    LogProbeFailure(static_cast<int>(CURLE_FAILED_INIT), 0);
    return false;
  }
  handle.JoinConnections(context);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  LimitToWebProtocols(curl);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  ApplyTls(curl);
  ApplyProxy(curl, url);
  ApplyStallGuard(curl);
  // The probe must name the length of what the transfer will bring, so it
  // goes where the transfer would.
  ApplyRedirectPolicy(curl, url, &redirects);
  if (context) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProbeInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, context);
  }
  AnswerHeaders headers;
  if (answer) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ProbeHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  result.httpStatus = static_cast<int32_t>(status);
  result.transferCode = static_cast<int>(code);
  NoteProxyOutcome(curl, url, code, context, &result);
  if (code != CURLE_OK || status != 200) {
    LogProbeFailure(static_cast<int>(code), status);
    NoteTransportFacts(curl, redirects, &result);
    result.result = code == CURLE_OK         ? FetchResult::WrongStatus
                    : StopRequested(context) ? FetchResult::Stopped
                                             : FetchResult::Transport;
    return false;
  }
  result.result = FetchResult::Kept;
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  size = static_cast<double>(length);
  told.validator = headers.Validator();
  return true;
}

std::string EncodeURL(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || c == '/' || c == ':';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace VodoZorezire
