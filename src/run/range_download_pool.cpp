// The range pool of package mode and its workers, each bringing one byte
// range of the package.
#include "run/range_download_pool.h"

#include <algorithm>

#include "run/package_mode.h"
#include "net/accelerator.h"
#include "net/fetch.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

constexpr unsigned kRetryPauseMs = 1000;
constexpr unsigned kStopPollMs = 50;
// Bytes a second below which, for the stall window, a range leaves its
// server for another.
constexpr uint32_t kMirrorStallFloor = 4096;

std::string PartialPath(const std::string& path) { return path + ".tmp"; }

}  // namespace

std::string PackageRangeUrl(const std::string& packageUrl) {
  if (packageUrl.empty()) return packageUrl;
  std::string url = platform::ActiveToUtf8(packageUrl);
  std::replace(url.begin(), url.end(), '\\', '/');
  return EncodeURL(url);
}

// ---- worker ----

void CHugeFileRangeDownloadThread::AssignTask(const SubfileTask& task, CDownloadContext* context,
                                              const std::string& url) {
  m_context = context;
  m_beginOffset = task.beginOffset;
  m_endOffset = task.endOffset;
  m_downloadedBytes = task.downloadedBytes;
  m_remainingBytes = m_endOffset - m_beginOffset - m_downloadedBytes + 1;
  m_subfileIndex = task.index;
  m_path = task.path;
  m_url = url;
  m_inPlace = false;
  m_status = FILE_DOWNLOAD_STATUS_PROCESSING;
}

bool CHugeFileRangeDownloadThread::Stopping() const { return StopFlag() || m_context->IsStopRequested(); }

// A failed attempt keeps what it received, so the offset of the queue time
// would append the next bytes at the wrong place.
void CHugeFileRangeDownloadThread::ReadPartialLength() {
  const std::string partial = PartialPath(m_path);
  int64_t length = platform::FileSize64(partial);
  if (length > RangeSize()) {
    WriteLog(LogLevel::Error,
             "DOWNLOAD THREAD %d::Partial file %s has %lld Bytes, more than its range of %lld, "
             "removing it!\n",
             m_index, partial.c_str(), static_cast<long long>(length), static_cast<long long>(RangeSize()));
    if (!platform::DeleteFileAt(partial))
      WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to delete tmp file %s. Error Code: %d!\n", m_index,
               partial.c_str(), platform::LastErrorCode());
    length = 0;
  }
  m_downloadedBytes = std::max<int64_t>(length, 0);
}

// A partial file that holds the whole range is a transfer that ended before
// its move: asking for the bytes after it would be refused by the server.
bool CHugeFileRangeDownloadThread::AdoptCompletePartial() {
  const std::string partial = PartialPath(m_path);
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Partial file %s holds the whole range, moving it into place\n", m_index,
           partial.c_str());
  if (MoveFileOverwrite(partial, m_path)) return true;
  WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to move %s into place: %s\n", m_index, partial.c_str(),
           GetLastErrorText().c_str());
  return false;
}

int CHugeFileRangeDownloadThread::Run() {
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Start ...\n", m_index);
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Target File: %s\n", m_index, m_path.c_str());
  for (int attempt = 1; attempt <= m_maxAttempts && !Stopping(); ++attempt) {
    m_context->ResetWorkerSlot(m_index);
    if (!m_inPlace) ReadPartialLength();
    const bool ok = !m_inPlace && m_downloadedBytes == RangeSize() ? AdoptCompletePartial() : DownloadRange();
    if (ok) {
      m_context->AddCompletedKB(static_cast<double>(m_remainingBytes / 1024));
      m_context->ResetWorkerSlot(m_index);
      m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
      WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Downloading %s successfully!\n", m_index, m_path.c_str());
      break;
    }
    m_status = FILE_DOWNLOAD_STATUS_FAILED;
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Download %s failed !!! Try count: %d.\n", m_index, m_path.c_str(),
             attempt);
    for (unsigned waited = 0; waited < kRetryPauseMs && !Stopping(); waited += kStopPollMs)
      platform::SleepMs(kStopPollMs);
  }
  m_context->ResetWorkerSlot(m_index);
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Thread End\n", m_index);
  return 1;
}

bool CHugeFileRangeDownloadThread::DownloadRange() {
  if (FetchRangeFrom(m_url, true)) return true;
  for (const std::string& mirror : m_mirrors) {
    if (Stopping()) return false;
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Range of %s failed on %s, trying %s\n", m_index, m_path.c_str(),
             m_url.c_str(), mirror.c_str());
    if (!m_inPlace) ReadPartialLength();
    const bool complete = !m_inPlace && m_downloadedBytes == RangeSize();
    if (!complete && !MirrorServes(mirror)) continue;
    if (complete ? AdoptCompletePartial() : FetchRangeFrom(mirror, false)) {
      WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Range of %s came from %s\n", m_index, m_path.c_str(),
               mirror.c_str());
      return true;
    }
  }
  return false;
}

// The bytes of this range on disk are the ones to show: just before where
// the mirror would go on.
bool CHugeFileRangeDownloadThread::MirrorServes(const std::string& mirror) {
  if (!m_mirrorCheck) return true;
  HeldBytes own;
  own.path = m_inPlace ? m_path : PartialPath(m_path);
  own.fileOffset = m_inPlace ? m_beginOffset : 0;
  own.first = m_beginOffset;
  own.length = m_downloadedBytes;
  return m_mirrorCheck->Serves(PackageRangeUrl(mirror), &own, m_context, &m_transferHandle, m_index);
}

bool CHugeFileRangeDownloadThread::FetchRangeFrom(const std::string& packageUrl, bool withValidator) {
  const std::string url = PackageRangeUrl(packageUrl);
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Start downloading with RevuRE: %s\n", m_index, url.c_str());
  FetchRequest request;
  request.context = m_context;
  request.url = url;
  request.target = m_path;
  request.rangeFirst = static_cast<uint64_t>(m_beginOffset);
  request.rangeLast = static_cast<uint64_t>(m_endOffset);
  request.resumeOffset = static_cast<uint64_t>(m_downloadedBytes);
  if (m_inPlace) {
    request.rangeFirst = static_cast<uint64_t>(m_beginOffset + m_downloadedBytes);
    request.resumeOffset = 0;
    request.limits.inPlaceAt = m_beginOffset + m_downloadedBytes;
  }
  request.progress = &OnTransferProgress;
  request.tag = m_index;
  request.limits.resourceSize = m_packageSize;
  if (withValidator) request.limits.ifRange = m_ifRange;
  request.outcome = &m_lastOutcome;
  request.handle = &m_transferHandle;
  // With somewhere else to go, a server that only trickles is left.
  if (!m_mirrors.empty()) request.limits.stallFloor = kMirrorStallFloor;
  const bool ok = FetchURLRouted(request);
  if (m_inPlace) NoteWrittenInPlace();
  if (!ok) WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Failed to download file %s!\n", m_index, url.c_str());
  return ok;
}

// Only bytes of the range asked for count: an answer with the wrong status,
// for other bytes or longer than the range wrote nothing that is the
// range's (and is overwritten by the next attempt).
void CHugeFileRangeDownloadThread::NoteWrittenInPlace() {
  switch (m_lastOutcome.result) {
    case FetchResult::Kept:
      m_downloadedBytes = RangeSize();
      break;
    case FetchResult::Transport:
    case FetchResult::Stopped:
    case FetchResult::LocalError:
      m_downloadedBytes = std::min(RangeSize(), m_downloadedBytes + m_lastOutcome.bodyWritten);
      break;
    default:
      break;
  }
}

bool CHugeFileRangeDownloadThread::RemoveTargetFiles() { return VodoZorezire::RemoveTargetFiles(m_index, m_path); }

// ---- pool ----

CHugeFileRangeDownloadThreadPool::~CHugeFileRangeDownloadThreadPool() {
  ReleaseWorkers();
  m_pending.clear();
  m_doneMarks.clear();
}

bool CHugeFileRangeDownloadThreadPool::Run(const std::vector<SubfileTask>& subfiles) {
  if (!m_context) {
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::no download context provided!\n");
    return false;
  }
  m_pending.clear();
  m_doneMarks.assign(subfiles.size(), false);
  m_mirrorCheck.Reset(m_packageSize, m_context->DlDir() + "/mirror-probe");
  int64_t credit = 0;
  for (const SubfileTask& subfile : subfiles) credit += ScanSubfile(subfile);
  m_context->AddPresentKB(static_cast<double>(static_cast<uint64_t>(credit)) / 1024);
  if (m_pending.empty()) {
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::no subfile need download!\n");
    return true;
  }
  return RunLoop(m_pending.size());
}

bool CHugeFileRangeDownloadThreadPool::RunInPlace(const std::vector<SubfileTask>& ranges, int64_t presentBytes,
                                                  std::function<void(int64_t first, int64_t end)> onWritten) {
  if (!m_context) {
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::no download context provided!\n");
    return false;
  }
  m_inPlace = true;
  m_abandoned = false;
  m_onWritten = std::move(onWritten);
  m_pending.assign(ranges.begin(), ranges.end());
  m_doneMarks.assign(ranges.size(), false);
  m_mirrorCheck.Reset(m_packageSize, m_context->DlDir() + "/mirror-probe");
  NoteHeldBeforeRun(ranges);
  m_context->AddPresentKB(static_cast<double>(static_cast<uint64_t>(presentBytes)) / 1024);
  if (m_pending.empty()) {
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::no subfile need download!\n");
    return true;
  }
  WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::%zu ranges to fetch into %s, %lld Bytes on disk already\n",
           ranges.size(), ranges.front().path.c_str(), static_cast<long long>(presentBytes));
  return RunLoop(m_pending.size());
}

void CHugeFileRangeDownloadThreadPool::NoteWritten(const CHugeFileRangeDownloadThread* worker) {
  if (!m_inPlace || worker->m_downloadedBytes <= 0) return;
  m_mirrorCheck.AddHeld({worker->m_path, worker->m_beginOffset, worker->m_beginOffset, worker->m_downloadedBytes});
  if (m_onWritten) m_onWritten(worker->m_beginOffset, worker->m_beginOffset + worker->m_downloadedBytes);
}

// What the ranges to fetch leave out of the package is on disk already.
void CHugeFileRangeDownloadThreadPool::NoteHeldBeforeRun(const std::vector<SubfileTask>& missing) {
  if (missing.empty()) return;
  const std::string& path = missing.front().path;
  int64_t from = 0;
  for (const SubfileTask& range : missing) {
    if (range.beginOffset > from) m_mirrorCheck.AddHeld({path, from, from, range.beginOffset - from});
    from = std::max(from, range.endOffset + 1);
  }
  if (m_packageSize > from) m_mirrorCheck.AddHeld({path, from, from, m_packageSize - from});
}

// Only a subfile of exactly its range's length counts as present: the merge
// would fail on any other forever. A short one is the beginning of its range
// and becomes the partial file (unless a longer partial file is there); a
// long one is not the range and goes.
int64_t CHugeFileRangeDownloadThreadPool::ScanSubfile(const SubfileTask& subfile) {
  const std::string partial = PartialPath(subfile.path);
  const int64_t present = platform::FileSize64(subfile.path);
  if (present == subfile.size) {
    Mark(subfile.index);
    m_mirrorCheck.AddHeld({subfile.path, 0, subfile.beginOffset, subfile.size});
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::subfile alraedy downloaded: %s\n", subfile.path.c_str());
    return subfile.size;
  }
  if (present >= 0) {
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::subfile %s has %lld Bytes instead of %lld, fetching it again\n",
             subfile.path.c_str(), static_cast<long long>(present), static_cast<long long>(subfile.size));
    const bool resumable = present < subfile.size && platform::FileSize64(partial) < present;
    if (!(resumable ? MoveFileOverwrite(subfile.path, partial) : platform::DeleteFileAt(subfile.path)))
      WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to clear subfile %s: %s\n", subfile.path.c_str(),
               GetLastErrorText().c_str());
  }
  int64_t length = platform::FileSize64(partial);
  if (length > subfile.size) {
    WriteLog(LogLevel::Error,
             "DOWNLOAD FILE ERROR::partial subfile %s has %lld Bytes, more than its %lld, removing it\n",
             partial.c_str(), static_cast<long long>(length), static_cast<long long>(subfile.size));
    platform::DeleteFileAt(partial);
    length = -1;
  }
  SubfileTask queued = subfile;
  queued.downloadedBytes = std::max<int64_t>(length, 0);
  m_pending.push_back(queued);
  if (length < 0) {
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::subfile needs fully download: %s\n", subfile.path.c_str());
    return 0;
  }
  WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::subfile has been downloaded partially: %s %lld\n", subfile.path.c_str(),
           static_cast<long long>(length));
  return length;
}

void CHugeFileRangeDownloadThreadPool::Mark(int32_t index) {
  if (index >= 0 && static_cast<size_t>(index) < m_doneMarks.size()) m_doneMarks[static_cast<size_t>(index)] = true;
}

bool CHugeFileRangeDownloadThreadPool::AllSubfilesDone() const {
  return std::all_of(m_doneMarks.begin(), m_doneMarks.end(), [](bool done) { return done; });
}

std::unique_ptr<CHugeFileRangeDownloadThread> CHugeFileRangeDownloadThreadPool::MakeWorker(int index) {
  auto worker = std::make_unique<CHugeFileRangeDownloadThread>();
  worker->m_index = index;
  return worker;
}

void CHugeFileRangeDownloadThreadPool::AssignFront(CHugeFileRangeDownloadThread* worker) {
  const size_t first = m_validatorServer < m_urls.size() ? m_validatorServer : 0;
  worker->AssignTask(m_pending.front(), m_context, m_urls.empty() ? std::string() : m_urls[first]);
  worker->m_inPlace = m_inPlace;
  worker->m_mirrorCheck = &m_mirrorCheck;
  worker->m_packageSize = m_packageSize;
  worker->m_ifRange = m_ifRange;
  worker->m_mirrors.clear();
  for (size_t i = 0; i < m_urls.size(); ++i)
    if (i != first) worker->m_mirrors.push_back(m_urls[i]);
  m_pending.pop_front();
}

// Only a fetched range is marked. One abandoned after its attempts stays
// unmarked, so the run fails as a download and no merge is tried: a merge
// over its missing subfile would only fail, or worse, write a package that
// lacks it. Nothing is requeued.
void CHugeFileRangeDownloadThreadPool::Reap(CHugeFileRangeDownloadThread* worker) {
  // A worker sees a stop before the loop does and may end before its first
  // attempt: that is the stop's outcome, not an abandoned range.
  if (m_context->IsStopRequested()) {
    KeepOutcomeAfterStop(worker);
    return;
  }
  NoteWritten(worker);
  if (worker->m_status != FILE_DOWNLOAD_STATUS_SUCCESS) {
    if (worker->m_status == FILE_DOWNLOAD_STATUS_PROCESSING)
      WriteLog(LogLevel::Error,
               "Download thread ends with FILE_DOWNLOAD_STATUS_PROCESSING status, check it out!!! ThreadId: %d File: "
               "%s\n",
               worker->m_index, worker->m_path.c_str());
    // The package's partial file holds the other ranges too: it stays.
    if (!m_inPlace) worker->RemoveTargetFiles();
    m_abandoned = m_inPlace;
    const std::string& url = worker->m_url;
    m_context->NoteFetchFailure(worker->m_lastOutcome, url.substr(url.find_last_of('/') + 1));
    WriteLog(LogLevel::Error, "Downloading %s is over maximum try counts. It is abandoned!\n", worker->m_path.c_str());
    return;
  }
  Mark(worker->m_subfileIndex);
  if (!m_inPlace)
    m_mirrorCheck.AddHeld({worker->m_path, 0, worker->m_beginOffset, worker->m_endOffset - worker->m_beginOffset + 1});
}

void CHugeFileRangeDownloadThreadPool::KeepOutcomeAfterStop(CHugeFileRangeDownloadThread* worker) {
  NoteWritten(worker);
  if (worker->m_status == FILE_DOWNLOAD_STATUS_SUCCESS) Mark(worker->m_subfileIndex);
}

std::string CHugeFileRangeDownloadThreadPool::TaskName(const CHugeFileRangeDownloadThread* worker) const {
  return worker->m_path;
}

bool RunRangeDownloadPool(CDownloadContext* context, std::vector<SubfileTask>& tasks, size_t validatorServer) {
  CHugeFileRangeDownloadThreadPool pool;
  pool.m_urls = context->SeedUrls();
  pool.m_validatorServer = validatorServer;
  pool.SetMaxThreadCount();
  pool.SetContext(context);
  if (!tasks.empty()) pool.m_packageSize = tasks.back().endOffset + 1;
  pool.m_ifRange = RecordedPackageValidator(context);
  pool.Run(tasks);
  return pool.AllSubfilesDone();
}

}  // namespace VodoZorezire
