#include "net/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/thread.h"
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
// How much a transfer writes before it starts the disk's write-back of it.
constexpr uint64_t kWriteBackStep = 8u << 20;

std::atomic<int> g_connectTimeout{kDefaultConnectTimeout};
std::atomic<int> g_lowSpeedTime{kDefaultLowSpeedTime};

// Certificates and host names are verified (libcurl's defaults). A CA bundle
// of our own can stand in for the system's, for test servers and private
// mirrors.
void ApplyTls(CURL* curl) {
  const char* bundle = std::getenv("TARVO_CA_BUNDLE");
  if (bundle && *bundle) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
}

// A connection that stops delivering must end some time, also when the caller
// set no overall limit.
void ApplyStallGuard(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(g_connectTimeout.load(std::memory_order_relaxed)));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kUntimedLowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(g_lowSpeedTime.load(std::memory_order_relaxed)));
}

bool StopRequested(const CTransferContext* context) { return context && context->IsStopRequested(); }

// Joins the handle to the run's shared connections; the caller keeps the
// returned share alive until the handle is cleaned up.
std::shared_ptr<ConnectionShare> JoinShare(CURL* curl, const CTransferContext* context) {
  std::shared_ptr<ConnectionShare> share = context ? context->Connections() : nullptr;
  if (share && share->Handle()) curl_easy_setopt(curl, CURLOPT_SHARE, share->Handle());
  return share;
}

curl_off_t ToCurlOff(uint64_t value) {
  return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                            : static_cast<curl_off_t>(value);
}

// The time limit of a transfer. A timed transfer also gives up below a
// minimum speed; under a speed cap that minimum stays below the transfer's
// share, so pacing alone never ends it.
void ApplyTimeLimits(CURL* curl, const FetchRequest& request) {
  if (request.timeout == 0) {
    ApplyStallGuard(curl);
    return;
  }
  if (request.timeoutOnStallOnly) {
    // Only a connection that brings nothing for the whole limit ends.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.timeout));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kUntimedLowSpeedLimit);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.timeout));
    return;
  }
  long lowSpeedLimit = kTimedLowSpeedLimit;
  const uint64_t cap = request.paced ? PerTransferSpeedCap(request.context) : 0;
  if (cap > 0)
    lowSpeedLimit = static_cast<long>(std::min<uint64_t>(kTimedLowSpeedLimit, std::max<uint64_t>(1, cap / 2)));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request.timeout));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(g_lowSpeedTime.load(std::memory_order_relaxed)));
}

}  // namespace

// What the callbacks of a running transfer need beyond its request.
struct TransferState {
  CURL* curl = nullptr;
  curl_off_t cap = 0;    // the receive cap libcurl was given last
  bool stopped = false;  // a callback asked libcurl to abort
};

namespace {

// A cap changed during the run reaches transfers under way, not only the
// next ones.
void FollowSpeedCap(FetchRequest* request) {
  if (!request->paced || !request->context || !request->transfer) return;
  const curl_off_t cap = ToCurlOff(PerTransferSpeedCap(request->context));
  if (cap == request->transfer->cap) return;
  curl_easy_setopt(request->transfer->curl, CURLOPT_MAX_RECV_SPEED_LARGE, cap);
  request->transfer->cap = cap;
}

// Installed for every transfer, with or without a caller's progress
// callback: it is how a pause cuts a transfer short (libcurl calls it at
// least about once a second, also while nothing arrives), and it adapts
// libcurl's current callback to the classic double-based shape the callers
// implement.
int TransferInfo(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  FetchRequest* request = static_cast<FetchRequest*>(clientp);
  int abort = StopRequested(request->context) ? 1 : 0;
  if (!abort) {
    FollowSpeedCap(request);
    if (request->progressEnabled && request->progressCallback)
      abort = request->progressCallback(request, static_cast<double>(dltotal), static_cast<double>(dlnow),
                                        static_cast<double>(ultotal), static_cast<double>(ulnow));
  }
  if (abort && request->transfer) request->transfer->stopped = true;
  return abort;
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

void LogWrongStatus(const FetchRequest& request, long status) {
  WriteLog(LogLevel::Info, "fetch_thread to filename:%s\n", request.tempPath.c_str());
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
  if (sink->paced) sink->context->PaceReceived(n);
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

// Opens the partial file: appended to when resuming, else started afresh.
// A resume without a partial file has nothing to append to and fails.
bool OpenPartialFile(const FetchRequest& request, platform::File& file) {
  bool opened;
  if (request.resume && !platform::PathExists(request.tempPath)) {
    opened = false;
    platform::File probe;
    probe.Open(request.tempPath, platform::File::ReadExisting);  // sets the system's "not found"
  } else {
    // A partial file is ours to write, whatever marked it read-only (a copy
    // from a disc, a backup tool): as with a final file, the mark goes first.
    if (platform::IsReadOnly(request.tempPath)) platform::SetReadOnly(request.tempPath, false);
    // Not write-through: a disk sync on every 32 KiB write made transfers
    // many times slower than the line. The data goes to disk once, when the
    // finished file is moved, and a partial file cut short by a power loss
    // is caught by the MD5 check after its resume.
    opened = file.Open(request.tempPath, request.resume ? platform::File::WriteAppend : platform::File::WriteTruncate,
                       false);
  }
  if (!opened)
    WriteLog(LogLevel::Info, "fetch_thread failed to open file:%s, %s", request.tempPath.c_str(),
             GetLastErrorText().c_str());
  return opened;
}

void ConfigureHandle(CURL* curl, FetchRequest* request, WriteFileContext* sink, TransferState* state) {
  ApplyTimeLimits(curl, *request);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, request->url.c_str());
  if (!request->range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, request->range.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteFileFunc);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
  ApplyTls(curl);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "libcurl-agent/1.0");
  // Our callback takes the place of libcurl's meter on standard error.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  if (request->context && request->paced) {
    state->cap = ToCurlOff(PerTransferSpeedCap(request->context));
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, state->cap);
  }
}

// After a broken-off transfer: keeps what arrived of the requested bytes for
// the next attempt to resume, and discards an answer with the wrong status
// (an error page cut short) or a body longer than the resource. A redirect
// that was being followed wrote nothing.
int KeepOrDiscardPartial(FetchRequest* request, WriteFileContext& sink, platform::File& file, CURLcode code,
                         long status, long expected, const TransferState& state) {
  WriteLog(LogLevel::Info, "fetch_thread error: url:%s, filename:%s code:%i\n", request->url.c_str(),
           request->tempPath.c_str(), static_cast<int>(code));
  WriteLog(LogLevel::Info, "fetch_thread download filled size:%zi, write size:%zi\n",
           static_cast<ptrdiff_t>(sink.buffered), static_cast<ptrdiff_t>(sink.written));
  const bool redirect = status >= 300 && status < 400;
  const bool wrongAnswer = status != 0 && status != expected && !redirect;
  if (!wrongAnswer && !sink.failed && !sink.tooLong && sink.buffered > 0) FlushBuffer(&sink);
  const bool empty = sink.startSize == 0 && file.Size() <= 0;
  file.Close();
  if (wrongAnswer) {
    request->responseCode = static_cast<int32_t>(status);
    LogWrongStatus(*request, status);
  } else if (sink.tooLong) {
    WriteLog(LogLevel::Info, "fetch_thread body longer than the %lld bytes expected: %s\n",
             static_cast<long long>(sink.bodyLimit), request->url.c_str());
  }
  // An empty partial file holds no progress worth keeping.
  if (wrongAnswer || sink.tooLong || empty) platform::DeleteFileAt(request->tempPath);
  request->outcome.result = wrongAnswer     ? FetchResult::WrongStatus
                            : sink.tooLong  ? FetchResult::TooLong
                            : state.stopped ? FetchResult::Stopped
                            : sink.failed   ? FetchResult::LocalError
                                            : FetchResult::Transport;
  return 0;
}

// After a complete transfer: the partial file is kept only when the answer
// was the resource and its last bytes reached the file (a failed last write
// would leave it short of its end while the transfer looked complete). The
// data reaches the disk in the move (MoveFileOverwrite syncs first).
int KeepCompletePartial(FetchRequest* request, WriteFileContext& sink, platform::File& file, long status,
                        long expected) {
  const bool tailWritten = FlushBuffer(&sink);
  request->responseCode = static_cast<int32_t>(status);
  const bool kept = tailWritten && status == expected;
  if (kept && request->keepFileOpen)
    request->keptFile = std::move(file);
  else
    file.Close();
  if (status != expected) {
    LogWrongStatus(*request, status);
    platform::DeleteFileAt(request->tempPath);
    request->outcome.result = FetchResult::WrongStatus;
    return 0;
  }
  request->outcome.result = tailWritten ? FetchResult::Kept : FetchResult::LocalError;
  return tailWritten ? 1 : 0;
}

// The observer starts from the bytes the transfer appends to. A part that
// cannot be read back leaves it short, and the caller's check refuses the
// file.
void ObserveResumedPart(const FetchRequest& request, int64_t length) {
  if (!request.observer) return;
  request.observer->Restart();
  if (length <= 0) return;
  platform::File in;
  if (!in.Open(request.tempPath, platform::File::ReadExisting)) return;
  std::vector<char> buffer(1 << 16);
  for (int64_t left = length; left > 0;) {
    const long long got = in.Read(buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())));
    if (got <= 0) return;
    request.observer->Add(buffer.data(), static_cast<size_t>(got));
    left -= got;
  }
}

}  // namespace

int fetch_thread(FetchRequest* request) {
  FetchOutcome& outcome = request->outcome;
  outcome = FetchOutcome();
  // A paused run starts nothing, and above all truncates no partial file.
  if (StopRequested(request->context)) {
    outcome.result = FetchResult::Stopped;
    return 0;
  }
  platform::File file;
  if (!OpenPartialFile(*request, file)) return 0;

  WriteFileContext sink;
  sink.file = &file;
  sink.context = request->context;
  sink.startSize = request->resume ? std::max<int64_t>(file.Size(), 0) : 0;
  sink.bodyLimit = request->bodyLimit;
  sink.paced = request->paced && request->context != nullptr;
  sink.observer = request->observer;
  ObserveResumedPart(*request, sink.startSize);

  CURL* curl = curl_easy_init();
  if (!curl) {
    WriteLog(LogLevel::Info, "fetch_thread error: url:%s, filename:%s code:%i\n", request->url.c_str(),
             request->tempPath.c_str(), static_cast<int>(CURLE_FAILED_INIT));
    return 0;
  }
  TransferState state;
  state.curl = curl;
  request->transfer = &state;
  const std::shared_ptr<ConnectionShare> share = JoinShare(curl, request->context);
  ConfigureHandle(curl, request, &sink, &state);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  request->transfer = nullptr;
  const long expected = request->range.empty() ? 200 : 206;
  outcome.httpStatus = static_cast<int32_t>(status);
  outcome.transferCode = static_cast<int>(code);

  if (code != CURLE_OK) return KeepOrDiscardPartial(request, sink, file, code, status, expected, state);
  return KeepCompletePartial(request, sink, file, status, expected);
}

namespace {

void BuildRequest(FetchRequest& request, CTransferContext* context, const std::string& url, const std::string& tempPath,
                  bool progressEnabled, int32_t timeout, ProgressCallback progressCallback, int32_t tag, bool hasStart,
                  uint64_t start, bool hasEnd, uint64_t end, uint64_t resumeOffset, const FetchLimits& limits) {
  request.timeout = timeout;
  request.url = url;
  request.tempPath = tempPath;
  request.progressEnabled = progressEnabled;
  request.progressCallback = progressCallback;
  request.context = context;
  request.responseCode = 200;
  request.tag = tag;
  request.paced = limits.paced;
  request.timeoutOnStallOnly = limits.timeoutOnStallOnly;

  if (resumeOffset != 0) {
    request.resume = true;
    hasStart = true;
    start += resumeOffset;
  } else {
    request.resume = false;
  }
  char range[64] = {};
  if (hasStart && hasEnd)
    std::snprintf(range, sizeof range, "%" PRId64 "-%" PRId64, static_cast<int64_t>(start), static_cast<int64_t>(end));
  else if (hasStart)
    std::snprintf(range, sizeof range, "%" PRId64 "-", static_cast<int64_t>(start));
  else if (hasEnd)
    std::snprintf(range, sizeof range, "-%" PRId64, static_cast<int64_t>(end));
  request.range = range;
  request.bodyLimit = BodyLimit(hasStart, start, hasEnd, end, limits.resourceSize);
  request.observer = limits.observer;
}

bool RunTransfer(FetchRequest& request, FetchOutcome* outcome) {
  platform::Thread thread;
  if (!thread.Start([&request] { return fetch_thread(&request); })) {
    WriteLog(LogLevel::Error, "FETCH TO FILE::Failed to start the transfer thread for %s\n", request.url.c_str());
    if (outcome) *outcome = FetchOutcome();
    return false;
  }
  while (!thread.Wait(100)) {
  }
  const int exitCode = thread.ExitCode();
  thread.Reset();
  if (outcome) *outcome = request.outcome;
  return exitCode == 1;
}

}  // namespace

bool FetchToFile(CTransferContext* context, const std::string& url, const std::string& tempPath, bool progressEnabled,
                 int32_t timeout, ProgressCallback progressCallback, int32_t tag, bool hasStart, uint64_t start,
                 bool hasEnd, uint64_t end, uint64_t resumeOffset, const FetchLimits& limits, FetchOutcome* outcome) {
  FetchRequest request;
  BuildRequest(request, context, url, tempPath, progressEnabled, timeout, progressCallback, tag, hasStart, start,
               hasEnd, end, resumeOffset, limits);
  return RunTransfer(request, outcome);
}

bool FetchURL(CTransferContext* context, const std::string& url, const std::string& targetPath, bool progressEnabled,
              int32_t timeout, ProgressCallback progressCallback, int32_t tag, bool hasStart, uint64_t start,
              bool hasEnd, uint64_t end, uint64_t resumeOffset, const FetchLimits& limits, FetchOutcome* outcome) {
  FetchOutcome own;
  FetchOutcome& result = outcome ? *outcome : own;
  const std::string tempPath = targetPath + ".tmp";
  FetchRequest request;
  BuildRequest(request, context, url, tempPath, progressEnabled, timeout, progressCallback, tag, hasStart, start,
               hasEnd, end, resumeOffset, limits);
  request.keepFileOpen = static_cast<bool>(limits.handOver);
  if (!RunTransfer(request, &result)) {
    WriteLog(LogLevel::Error, "FETCH URL::Failed to download file %s!\n", url.c_str());
    return false;
  }
  // Checked before it takes the target's name: a file that fails its check
  // must never stand where a later run would take it for finished.
  if (limits.verify && !limits.verify(tempPath)) {
    WriteLog(LogLevel::Error, "FETCH URL::Downloaded %s, but it failed its check and was removed!\n", url.c_str());
    request.keptFile.Close();
    platform::DeleteFileAt(tempPath);
    result.result = FetchResult::Rejected;
    return false;
  }
  WriteLog(LogLevel::Info, "FETCH URL::Downloading %s successfully, moving file now...\n", url.c_str());
  if (request.keptFile.IsOpen() && limits.handOver(request.keptFile, tempPath, targetPath)) return true;
  request.keptFile.Close();
  if (platform::IsReadOnly(targetPath)) platform::SetReadOnly(targetPath, false);
  if (!MoveFileOverwrite(tempPath, targetPath)) {
    WriteLog(LogLevel::Error, "FETCH URL::Failed to do SHMoveFileOperation: %s, to file name: %s, error: %s",
             tempPath.c_str(), targetPath.c_str(), GetLastErrorText().c_str());
    result.result = FetchResult::LocalError;
    return false;
  }
  return true;
}

bool FetchURLWithTimeout(CTransferContext* context, const std::string& url, const std::string& localPath,
                         int32_t timeout, const FetchLimits& limits, FetchOutcome* outcome) {
  std::string path = localPath;
  std::replace(path.begin(), path.end(), '/', platform::NativeSeparator());
  return FetchURL(context, url, path, false, timeout, nullptr, 0, false, 0, false, 0, 0, limits, outcome);
}

bool GetRemoteFileSize(const std::string& url, double& size, const CTransferContext* context) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    WriteLog(LogLevel::Error, "REVURE ERROR::Failed to get file size, retCode: %d, response: %d.\n",
             static_cast<int>(CURLE_FAILED_INIT), 0);
    size = 0;
    return false;
  }
  const std::shared_ptr<ConnectionShare> share = JoinShare(curl, context);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  ApplyTls(curl);
  ApplyStallGuard(curl);
  if (context) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProbeInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, context);
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && status == 200) {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_cleanup(curl);
    size = static_cast<double>(length);
    return true;
  }
  WriteLog(LogLevel::Error, "REVURE ERROR::Failed to get file size, retCode: %d, response: %d.\n",
           static_cast<int>(code), static_cast<int>(status));
  curl_easy_cleanup(curl);
  size = 0;
  return false;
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
