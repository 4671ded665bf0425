// Writing a fetch's body: the write sink and its buffer, the partial file (or
// the target's place, for a fetch in place) opened, kept or discarded.
#include "net/fetch_write.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/errors.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// How much a transfer writes before it starts the disk's write-back of it.
constexpr uint64_t kWriteBackStep = 8u << 20;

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

void LogWrongStatus(const FetchTransfer& transfer, long status) {
  WriteLog(LogLevel::Info, "fetch_thread to filename:%s\n", transfer.tempPath.c_str());
  WriteLog(LogLevel::Info, "fetch_thread response_code is not 200, response_code:%u\n", static_cast<unsigned>(status));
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

}  // namespace VodoZorezire
