// The layer that turns a URL into a file on disk over libcurl's easy
// interface. A transfer runs on the caller's thread, which it blocks until
// the transfer ends; the body goes through a 32 KiB buffer into "<target>.tmp", which is
// moved over the target only when the transfer ended with the expected HTTP
// status. A transfer that breaks off keeps the bytes it received in the
// ".tmp" file, so the next attempt can resume from its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/transfer_context.h"
#include "platform/files.h"

namespace VodoZorezire {

class EasyHandle;

// libcurl's classic progress shape: the FetchRequest as user pointer, then
// total and current download bytes, total and current upload bytes. A
// non-zero result aborts the transfer.
typedef int (*ProgressCallback)(void* clientp, double dltotal, double dlnow, double ultotal, double ulnow);

// Sees every body byte that reaches the partial file, in file order: at the
// start of each transfer it is restarted and given the part a resumed
// transfer appends to (read back from disk), then each chunk as it arrives.
// A digest computed this way spares reading the finished file again.
class BodyObserver {
 public:
  virtual ~BodyObserver() = default;
  virtual void Restart() = 0;
  virtual void Add(const void* data, size_t size) = 0;
};

// How a fetch is bounded beyond its URL and range. The defaults are those of
// a file of the game: paced by the context's speed cap, an overall time limit.
struct FetchLimits {
  // The whole resource's length as the caller knows it (the list's size), -1
  // when unknown. A transfer that brings more than the rest of it, or more
  // than its range asks for, is cut off and its partial file removed.
  int64_t resourceSize = -1;
  // Drawn from the context's speed cap. The seed and the list are not: a
  // player's cap must not keep the download from ever starting.
  bool paced = true;
  // The time limit ends the transfer only while nothing arrives, never while
  // bytes flow: for files whose size the caller cannot foresee, and for those
  // a slow line may take longer than the limit to bring.
  bool timeoutOnStallOnly = false;
  // Checks the complete partial file before it takes the target's name; a
  // refusal removes the partial file and leaves the target as it was, so
  // whatever stands at a final name has passed the check.
  std::function<bool(const std::string& partialPath)> verify;
  // Given the body bytes as they are written (see BodyObserver).
  BodyObserver* observer = nullptr;
  // Takes the checked partial file, its handle still open for writing, in
  // place of the move to the target: it then answers for bringing the file
  // to its name once its bytes are on disk. False: it did not take it.
  std::function<bool(platform::File& file, const std::string& partialPath, const std::string& targetPath)> handOver;
  // The validator (ETag or Last-Modified) of the version of the resource the
  // caller's bytes belong to: a range request then carries it in If-Range,
  // so that the server sends the range only of that version, and a partial
  // answer that names another version is refused. Empty: none is known.
  std::string ifRange;
  // Bytes a second below which the transfer ends as stalled once it has been
  // slower than that for 15 s (under a speed cap, at most half the
  // transfer's share); 0: only the usual stall guard. For a caller with
  // another server to turn to.
  uint32_t stallFloor = 0;
  // Not -1: the body goes straight into the target at this offset, with no
  // partial file: the target is opened shared (other transfers write other
  // parts of it), never truncated, moved or removed, and no check or hand
  // over applies. The caller owns the target and what it holds; a fetch that
  // is kept wrote every byte asked for, one that is not wrote some prefix.
  int64_t inPlaceAt = -1;
};

enum class FetchResult {
  Kept,         // the file stands at its target
  NotStarted,   // no request made: the partial file could not be opened, or the route refused
  Transport,    // the connection failed, broke off, timed out or stalled; what arrived is kept
  WrongStatus,  // the server answered, but not with the resource
  TooLong,      // more bytes came than the resource or the range holds
  Stopped,      // a stop request of the run cut it off; what arrived is kept
  Rejected,     // complete, but the caller's check refused it
  LocalError,   // the file could not be written or moved into place
  WrongRange,   // a partial answer (206) for other bytes than asked for, or of another version; removed
};

// What became of a fetch, for callers that decide whether to try again.
struct FetchOutcome {
  FetchResult result = FetchResult::NotStarted;
  int32_t httpStatus = 0;  // the server's answer; 0 when none came
  int transferCode = 0;    // libcurl's result; 0 when the transfer completed
  // The system's code behind a failed connection (the socket's) or a failed
  // write of the partial file; 0 when none is known.
  int systemError = 0;
  // "host:port" of the server the request went to last (after redirects).
  std::string server;
  // The request went through a proxy and failed there (see FailedAtProxy).
  bool proxyFailed = false;
  // Body bytes that reached the file, in order from where the transfer began
  // writing (for a fetch in place, what a retry may resume after).
  int64_t bodyWritten = 0;

  bool Kept() const { return result == FetchResult::Kept; }
  // A fault the line or the server may soon get over: a transport error, a
  // server error (5xx) or "too many requests" (429). Any other answer is final.
  bool Transient() const {
    return result == FetchResult::Transport ||
           (result == FetchResult::WrongStatus && (httpStatus >= 500 || httpStatus == 429));
  }
};

// One fetch as the caller asks for it. Fields are set by name; what is left
// alone keeps its default: the whole resource, no resume, no time limit, no
// progress, the limits of a file of the game.
struct FetchRequest {
  // The run the transfer belongs to (stop flag, speed cap, shared
  // connections); null outside a run.
  CTransferContext* context = nullptr;
  std::string url;
  // Where the resource ends up; its partial file is target + ".tmp".
  std::string target;
  // The bytes asked for, both ends included: from rangeFirst to rangeLast;
  // only rangeFirst: to the end; only rangeLast: the resource's last
  // rangeLast bytes; neither: the whole resource.
  std::optional<uint64_t> rangeFirst;
  std::optional<uint64_t> rangeLast;
  // Bytes of what is asked for that the partial file already holds: the
  // transfer asks for the rest and appends it. 0 starts the partial file
  // afresh.
  uint64_t resumeOffset = 0;
  int32_t timeout = 0;  // seconds; 0: no overall limit
  // Called with this request (as the transfer carries it) as user pointer;
  // progress is reported exactly when one is given.
  ProgressCallback progress = nullptr;
  int32_t tag = 0;  // the caller's; read back by its progress callback
  FetchLimits limits;
  // Given: receives what became of the fetch.
  FetchOutcome* outcome = nullptr;
  // The caller's handle, reset and used for this transfer (a worker keeps
  // one for all its files, one transfer at a time); null: the transfer makes
  // one of its own.
  EasyHandle* handle = nullptr;
};

struct TransferState;  // the running transfer's own, for its callbacks

// One transfer, alive for exactly that transfer: the caller's request and
// what the transfer layer derives from it.
struct FetchTransfer {
  FetchRequest request;
  // The file the body is written to.
  std::string tempPath;
  // libcurl's range form without "bytes=": "a-b", "a-" or "-n"; empty for
  // the whole resource.
  std::string range;
  bool resume = false;  // append to the existing temporary file
  int32_t responseCode = 200;
  // The body bytes this transfer may bring, -1 for any number.
  int64_t bodyLimit = -1;
  FetchOutcome outcome;
  TransferState* state = nullptr;
  // Keeps the complete partial file open in keptFile instead of closing it.
  bool keepFileOpen = false;
  platform::File keptFile;
};

// The write sink of one transfer, on the stack of the thread it runs on.
struct WriteFileContext {
  static constexpr uint64_t kCapacity = 32768;

  platform::File* file = nullptr;
  uint64_t written = 0;
  uint64_t capacity = kCapacity;
  uint64_t buffered = 0;
  char buffer[kCapacity] = {};
  CTransferContext* context = nullptr;
  // Set by a failed file write. The file then ends somewhere inside the
  // buffer, so what is still buffered must not be written after it.
  bool failed = false;
  // The file's length before the transfer (the resumed part).
  int64_t startSize = 0;
  // Body bytes taken so far, and how many may come (-1: any number).
  uint64_t received = 0;
  int64_t bodyLimit = -1;
  bool tooLong = false;
  // Received bytes are drawn from the context's speed cap.
  bool paced = false;
  BodyObserver* observer = nullptr;
  // Where the written bytes were last handed to the disk's write-back.
  uint64_t writeBackFrom = 0;
  // The system's code of the failed write.
  int writeError = 0;
  // The transfer whose progress callback hears of paced bytes.
  FetchTransfer* transfer = nullptr;
};

// Every fetch takes limits and reports its outcome when asked to. Each one
// ends early when the context's stop flag is raised (a pause), keeping what
// arrived; it never starts once the flag is up. Redirects are followed, ten
// at most, to HTTP or HTTPS only, and never from HTTPS back to plain HTTP; a
// refused redirect is a transport failure.
bool FetchURL(const FetchRequest& request);

// The transfer alone: the body goes into partialPath, which the transfer
// keeps or removes by the rules above; no check, no move, and the request's
// target is not used.
bool FetchToFile(const FetchRequest& request, const std::string& partialPath);

// The transfer itself, on the calling thread: 1 when the transfer is kept, 0
// otherwise.
int fetch_thread(FetchTransfer* transfer);

// libcurl's write callback; userdata is the WriteFileContext.
size_t WriteFileFunc(void* data, size_t size, size_t count, void* userdata);

// FetchURL with the target's separators made native: the seed's and the
// list's fetch.
bool FetchURLWithTimeout(const FetchRequest& request);

// What a size probe tells besides the length: the answer's validator for
// If-Range (its ETag unless that is weak, else its Last-Modified, else
// empty), and what became of the request, as for a transfer.
struct SizeAnswer {
  std::string validator;
  FetchOutcome outcome;
};

// The length the server reports for a HEAD request answered 200: -1 when it
// reports none. Redirects are followed under the transfers' rules (see
// FetchURL), so the length is that of what a transfer of the URL brings.
// False (and 0) on any other outcome, and when the context's stop flag cuts
// the request short. With answer, also its validator and outcome.
bool GetRemoteFileSize(const std::string& url, double& size, const CTransferContext* context = nullptr,
                       SizeAnswer* answer = nullptr);

// The receive cap of one transfer of the context: its speed limit shared by
// its workers (whole when there are none), 0 for none.
uint64_t PerTransferSpeedCap(const CTransferContext* context);

// Percent-encodes every byte except ASCII letters, digits and "-_.~/:".
std::string EncodeURL(const std::string& text);

// The guard that ends stalled transfers: the connect time-out of transfers
// without an overall limit and of the size probe, and the window of the
// low-speed abort (every transfer). Defaults: 30 s and 60 s. Meant for tests
// and tools; values below 1 restore the defaults.
void SetStallGuard(int connectTimeoutSeconds, int lowSpeedTimeSeconds);

// The window of the stall floor (FetchLimits::stallFloor), 15 s by default.
// Meant for tests; values below 1 restore the default.
void SetStallFloorWindow(int seconds);

}  // namespace VodoZorezire
