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
#include "net/proxy_setup.h"
#include "net/tls_setup.h"
#include "net/web_protocols.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "support/download_log.h"
#include "support/file_utils.h"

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
// How much a transfer writes before it starts the disk's write-back of it.
constexpr uint64_t kWriteBackStep = 8u << 20;

std::atomic<int> g_connectTimeout{kDefaultConnectTimeout};
std::atomic<int> g_lowSpeedTime{kDefaultLowSpeedTime};
std::atomic<int> g_stallFloorSeconds{kDefaultStallFloorSeconds};

bool IsHttpsUrl(const char* url) {
  static const char kScheme[] = "https:";
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (!url || std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

// What the hops of one transfer have passed through so far.
struct RedirectGuard {
  CURL* curl = nullptr;
  bool reachedHttps = false;
  // The server's certificate was refused: the abort that ends the transfer
  // is told as an untrusted certificate.
  bool peerRefused = false;
};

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

// The headers of one answer that the transfer layer reads. The answer of a
// redirect comes first and is replaced by the next.
struct AnswerHeaders {
  long status = 0;
  std::string contentRange;
  std::string etag;
  std::string lastModified;

  // What If-Range may carry: the ETag unless it is weak, else Last-Modified.
  std::string Validator() const { return !etag.empty() && etag.compare(0, 2, "W/") != 0 ? etag : lastModified; }
};

bool SameName(const std::string& name, const char* wanted) {
  if (name.size() != std::strlen(wanted)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != wanted[i]) return false;
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Takes one header line of libcurl's into the answer. True at the blank line
// that ends an answer's headers.
bool ReadHeaderLine(AnswerHeaders& answer, const char* data, size_t size) {
  const std::string line = Trimmed(std::string(data, size));
  if (line.compare(0, 5, "HTTP/") == 0) {
    answer = AnswerHeaders();
    const size_t space = line.find(' ');
    if (space != std::string::npos) answer.status = std::strtol(line.c_str() + space + 1, nullptr, 10);
    return false;
  }
  if (line.empty()) return true;
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const std::string name = line.substr(0, colon);
  const std::string value = Trimmed(line.substr(colon + 1));
  if (SameName(name, "content-range")) answer.contentRange = value;
  if (SameName(name, "etag")) answer.etag = value;
  if (SameName(name, "last-modified")) answer.lastModified = value;
  return false;
}

// A decimal number that fills text up to `end` (one of its characters);
// false when there is none.
bool ReadNumber(const char*& text, char end, uint64_t& value) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* after = nullptr;
  value = std::strtoull(text, &after, 10);
  if (*after != end) return false;
  text = after + (end ? 1 : 0);
  return true;
}

// "bytes first-last/total", total "*" when the server does not know it (-1).
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, int64_t& total) {
  if (value.compare(0, 6, "bytes ") != 0) return false;
  const char* text = value.c_str() + 6;
  if (!ReadNumber(text, '-', first) || !ReadNumber(text, '/', last) || first > last) return false;
  total = -1;
  if (std::strcmp(text, "*") == 0) return true;
  uint64_t length = 0;
  if (!ReadNumber(text, '\0', length) || last >= length) return false;
  total = static_cast<int64_t>(std::min<uint64_t>(length, std::numeric_limits<int64_t>::max()));
  return true;
}

}  // namespace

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

// A partial answer is appended to the bytes before it only when it holds
// what was asked for: its Content-Range starts at the first byte asked for,
// ends at the last one (or the resource's end), names the resource's length
// where the caller knows it, and the answer is of the version If-Range named.
// A server may answer a range with other bytes and say so; appended as if
// they started where the partial file ends, they would make a wrong file.
bool AnswersRange(const FetchTransfer& transfer, const AnswerHeaders& answer) {
  const FetchLimits& limits = transfer.request.limits;
  uint64_t first = 0, last = 0;
  int64_t total = -1;
  if (!ParseContentRange(answer.contentRange, first, last, total)) return false;
  if (limits.resourceSize >= 0 && total >= 0 && total != limits.resourceSize) return false;
  const char* asked = transfer.range.c_str();
  uint64_t askedFirst = 0, askedLast = 0;
  if (*asked != '-') {  // a suffix range ("-n") names no first byte
    if (!ReadNumber(asked, '-', askedFirst) || first != askedFirst) return false;
    const bool toTheEnd = *asked == '\0';
    if (!toTheEnd && !ReadNumber(asked, '\0', askedLast)) return false;
    if (total > 0) {
      const uint64_t end = static_cast<uint64_t>(total) - 1;
      if (last != (toTheEnd ? end : std::min(askedLast, end))) return false;
    }
  }
  if (limits.ifRange.empty()) return true;
  const std::string& named = limits.ifRange.front() == '"' ? answer.etag : answer.lastModified;
  return named.empty() || named == limits.ifRange;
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

// One write of the sink; on a short write logs and marks the sink broken.
bool WriteOut(WriteFileContext* sink, const void* data, uint64_t size) {
  if (sink->file->Write(data, static_cast<size_t>(size))) {
    sink->written += size;
    // A large file goes to disk while it arrives, not all at its final sync.
    if (sink->written - sink->writeBackFrom >= kWriteBackStep) {
      sink->file->StartWriteBack(sink->startSize + static_cast<int64_t>(sink->writeBackFrom),
                                 static_cast<int64_t>(sink->written - sink->writeBackFrom));
      sink->writeBackFrom = sink->written;
    }
    return true;
  }
  sink->writeError = platform::LastErrorCode();
  // The platform write is all-or-nothing; what did reach the file shows in
  // its length.
  int64_t now = sink->file->Size();
  int64_t before = sink->startSize + static_cast<int64_t>(sink->written);
  int actual = now > before ? static_cast<int>(std::min<int64_t>(now - before, std::numeric_limits<int>::max())) : 0;
  WriteLog(LogLevel::Info, "WriteFileFunc failed write file, request wirte:%zi, actual write:%i, %s!",
           static_cast<ptrdiff_t>(size), actual, "");
  sink->failed = true;
  return false;
}

bool FlushBuffer(WriteFileContext* sink) {
  if (!WriteOut(sink, sink->buffer, sink->buffered)) return false;
  sink->buffered = 0;
  return true;
}

void LogWrongStatus(const FetchTransfer& transfer, long status) {
  WriteLog(LogLevel::Info, "fetch_thread to filename:%s\n", transfer.tempPath.c_str());
  WriteLog(LogLevel::Info, "fetch_thread response_code is not 200, response_code:%u\n", static_cast<unsigned>(status));
}

// The body bytes a request may bring: what its range asks for, else the rest
// of the resource from where it starts; -1 when neither is known.
int64_t BodyLimit(bool hasStart, uint64_t start, bool hasEnd, uint64_t end, int64_t resourceSize) {
  if (hasStart && hasEnd) return end >= start ? static_cast<int64_t>(ToCurlOff(end - start + 1)) : 0;
  if (hasEnd) return static_cast<int64_t>(ToCurlOff(end));
  if (resourceSize < 0) return -1;
  return start < static_cast<uint64_t>(resourceSize) ? resourceSize - static_cast<int64_t>(start) : 0;
}

}  // namespace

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

namespace {

// Under a cap libcurl's progress callback falls silent while the write
// callback waits for its share, and the caller's figures would freeze at
// what they were before the cap; the bytes taken are reported from here.
void ReportPacedProgress(const WriteFileContext& sink) {
  FetchTransfer* transfer = sink.transfer;
  if (!transfer || !transfer->request.progress || !transfer->state) return;
  curl_off_t total = -1;
  curl_easy_getinfo(transfer->state->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  transfer->request.progress(&transfer->request, total > 0 ? static_cast<double>(total) : 0.0,
                             static_cast<double>(sink.received), 0.0, 0.0);
}

}  // namespace

size_t WriteFileFunc(void* data, size_t size, size_t count, void* userdata) {
  WriteFileContext* sink = static_cast<WriteFileContext*>(userdata);
  const uint64_t n = static_cast<uint64_t>(size) * count;
  if (n == 0) return 0;
  if (sink->failed || sink->tooLong) return 0;
  // A body longer than the file or the range is not the resource: without
  // this bound an endless answer would fill the disk.
  if (sink->bodyLimit >= 0 && sink->received + n > static_cast<uint64_t>(sink->bodyLimit)) {
    sink->tooLong = true;
    return 0;
  }
  sink->received += n;
  if (sink->observer) sink->observer->Add(data, static_cast<size_t>(n));
  if (sink->paced) {
    sink->context->PaceReceived(n);
    ReportPacedProgress(*sink);
  }
  if (n < sink->capacity) {
    if (sink->buffered + n < sink->capacity) {
      std::memcpy(sink->buffer + sink->buffered, data, static_cast<size_t>(n));
      sink->buffered += n;
      return static_cast<size_t>(n);
    }
    if (!FlushBuffer(sink)) return 0;
    std::memcpy(sink->buffer, data, static_cast<size_t>(n));
    sink->buffered = n;
    return static_cast<size_t>(n);
  }
  if (!FlushBuffer(sink)) return 0;
  if (!WriteOut(sink, data, n)) return 0;
  return static_cast<size_t>(n);
}

namespace {

// A range written straight into its place in the target: no partial file
// of its own, so nothing is deleted or moved when it ends.
bool WritesInPlace(const FetchTransfer& transfer) { return transfer.request.limits.inPlaceAt >= 0; }

// Opens the partial file: appended to when resuming, else started afresh.
// A resume without a partial file has nothing to append to and fails.
bool OpenPartialFile(const FetchTransfer& transfer, platform::File& file) {
  bool opened;
  if (WritesInPlace(transfer)) {
    opened = file.Open(transfer.tempPath, platform::File::WriteShared) && file.Seek(transfer.request.limits.inPlaceAt);
  } else if (transfer.resume && !platform::PathExists(transfer.tempPath)) {
    opened = false;
    platform::File probe;
    probe.Open(transfer.tempPath, platform::File::ReadExisting);  // sets the system's "not found"
  } else {
    // A partial file is ours to write, whatever marked it read-only (a copy
    // from a disc, a backup tool): as with a final file, the mark goes first.
    if (platform::IsReadOnly(transfer.tempPath)) platform::SetReadOnly(transfer.tempPath, false);
    // Not write-through: a disk sync on every 32 KiB write made transfers
    // many times slower than the line. The data goes to disk once, when the
    // finished file is moved, and a partial file cut short by a power loss
    // is caught by the MD5 check after its resume.
    opened = file.Open(transfer.tempPath, transfer.resume ? platform::File::WriteAppend : platform::File::WriteTruncate,
                       false);
  }
  if (!opened) {
    // The caller tells the failure's cause by the system's code: the log
    // line must not overwrite it.
    const int error = platform::LastErrorCode();
    WriteLog(LogLevel::Info, "fetch_thread failed to open file:%s, %s", transfer.tempPath.c_str(),
             GetLastErrorText().c_str());
    platform::SetLastErrorCode(error);
  }
  return opened;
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

// After a broken-off transfer: keeps what arrived of the requested bytes for
// the next attempt to resume, and discards an answer with the wrong status
// (an error page cut short) or a body longer than the resource. A redirect
// that was being followed wrote nothing.
int KeepOrDiscardPartial(FetchTransfer* transfer, WriteFileContext& sink, platform::File& file, CURLcode code,
                         long status, long expected, const TransferState& state) {
  WriteLog(LogLevel::Info, "fetch_thread error: url:%s, filename:%s code:%i\n", transfer->request.url.c_str(),
           transfer->tempPath.c_str(), static_cast<int>(code));
  WriteLog(LogLevel::Info, "fetch_thread download filled size:%zi, write size:%zi\n",
           static_cast<ptrdiff_t>(sink.buffered), static_cast<ptrdiff_t>(sink.written));
  const bool redirect = status >= 300 && status < 400;
  const bool wrongAnswer = status != 0 && status != expected && !redirect;
  if (!wrongAnswer && !state.wrongRange && !sink.failed && !sink.tooLong && sink.buffered > 0) FlushBuffer(&sink);
  const bool empty = sink.startSize == 0 && file.Size() <= 0;
  file.Close();
  if (wrongAnswer) {
    transfer->responseCode = static_cast<int32_t>(status);
    LogWrongStatus(*transfer, status);
  } else if (sink.tooLong) {
    WriteLog(LogLevel::Info, "fetch_thread body longer than the %lld bytes expected: %s\n",
             static_cast<long long>(sink.bodyLimit), transfer->request.url.c_str());
  }
  // An empty partial file holds no progress worth keeping. One that a wrong
  // range was to be appended to may be of another version: the range starts
  // again from nothing.
  if (!WritesInPlace(*transfer) && (wrongAnswer || state.wrongRange || sink.tooLong || empty))
    platform::DeleteFileAt(transfer->tempPath);
  if (sink.failed) transfer->outcome.systemError = sink.writeError;
  transfer->outcome.result = wrongAnswer        ? FetchResult::WrongStatus
                             : state.wrongRange ? FetchResult::WrongRange
                             : sink.tooLong     ? FetchResult::TooLong
                             : state.stopped    ? FetchResult::Stopped
                             : sink.failed      ? FetchResult::LocalError
                                                : FetchResult::Transport;
  return 0;
}

// After a complete transfer: the partial file is kept only when the answer
// was the resource and its last bytes reached the file (a failed last write
// would leave it short of its end while the transfer looked complete). The
// data reaches the disk in the move (MoveFileOverwrite syncs first).
int KeepCompletePartial(FetchTransfer* transfer, WriteFileContext& sink, platform::File& file, long status,
                        long expected) {
  const bool tailWritten = FlushBuffer(&sink);
  transfer->responseCode = static_cast<int32_t>(status);
  const bool kept = tailWritten && status == expected;
  if (kept && transfer->keepFileOpen)
    transfer->keptFile = std::move(file);
  else
    file.Close();
  if (status != expected) {
    LogWrongStatus(*transfer, status);
    if (!WritesInPlace(*transfer)) platform::DeleteFileAt(transfer->tempPath);
    transfer->outcome.result = FetchResult::WrongStatus;
    return 0;
  }
  transfer->outcome.result = tailWritten ? FetchResult::Kept : FetchResult::LocalError;
  if (!tailWritten) transfer->outcome.systemError = sink.writeError;
  return tailWritten ? 1 : 0;
}

// The observer starts from the bytes the transfer appends to. A part that
// cannot be read back leaves it short, and the caller's check refuses the
// file.
void ObserveResumedPart(const FetchTransfer& transfer, int64_t length) {
  BodyObserver* observer = transfer.request.limits.observer;
  if (!observer) return;
  observer->Restart();
  if (length <= 0) return;
  platform::File in;
  if (!in.Open(transfer.tempPath, platform::File::ReadExisting)) return;
  std::vector<char> buffer(1 << 16);
  for (int64_t left = length; left > 0;) {
    const long long got = in.Read(buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())));
    if (got <= 0) return;
    observer->Add(buffer.data(), static_cast<size_t>(got));
    left -= got;
  }
}

// "host:port" of a URL, the scheme's port when it names none; empty when
// it does not parse.
std::string ServerOf(const char* url) {
  const CurlUrl parts(curl_url());
  CurlString host, port;
  if (parts && url && curl_url_set(parts.Get(), CURLUPART_URL, url, 0) == CURLUE_OK &&
      curl_url_get(parts.Get(), CURLUPART_HOST, host.Receive(), 0) == CURLUE_OK &&
      curl_url_get(parts.Get(), CURLUPART_PORT, port.Receive(), CURLU_DEFAULT_PORT) == CURLUE_OK)
    return std::string(host.Get()) + ":" + port.Get();
  return std::string();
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
