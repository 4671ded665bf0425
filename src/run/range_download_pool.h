// Package mode's downloads: a pool of up to five workers, each bringing one
// byte range of the package with a range request: into its subfile, resuming
// after the bytes a partial file already holds, or straight into the
// package's one partial file at the range's offset.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "run/download_context.h"
#include "run/mirror_check.h"
#include "run/win_thread_pool.h"
#include "net/easy_handle.h"

namespace VodoZorezire {

// A package URL as a request carries it. The URL is the program's own text
// (a constant, the environment or the command line), so it is in the
// active code page.
std::string PackageRangeUrl(const std::string& packageUrl);

class CHugeFileRangeDownloadThread : public IWinThread {
 public:
  int Run() override;
  void AssignTask(const SubfileTask& task, CDownloadContext* context, const std::string& url);
  // One fetch of the rest of the range, from m_downloadedBytes on.
  bool DownloadRange();
  bool RemoveTargetFiles();

  CDownloadContext* m_context = nullptr;
  int64_t m_beginOffset = 0;
  int64_t m_endOffset = 0;
  // The partial file's length, read again before every attempt.
  int64_t m_downloadedBytes = 0;
  // What the range still lacked when it was queued: the amount it adds to
  // the completed count once fetched, the scan having counted the rest.
  int64_t m_remainingBytes = 0;
  int32_t m_subfileIndex = 0;
  std::string m_path;
  std::string m_url;
  // What became of the last attempt (see CFileDownloadThread::m_lastOutcome).
  FetchOutcome m_lastOutcome;
  int m_index = 0;
  int m_maxAttempts = 3;
  int m_status = FILE_DOWNLOAD_STATUS_IDLE;
  // The package's length and the validator of its version, from the pool.
  int64_t m_packageSize = -1;
  std::string m_ifRange;
  // The package's other servers, tried in turn when m_url fails: each resumes
  // from the bytes kept (checked against the package's length, as the
  // validator is m_url's own).
  std::vector<std::string> m_mirrors;
  // What each mirror must show before it serves a range; the pool's.
  CMirrorCheck* m_mirrorCheck = nullptr;
  // The range goes into m_path at its own offset, not into a subfile:
  // m_downloadedBytes then counts what of it this worker wrote there.
  bool m_inPlace = false;

 private:
  // One fetch of the rest of the range from url.
  bool FetchRangeFrom(const std::string& url, bool withValidator);
  // The mirror shows the bytes of the package the run holds (see CMirrorCheck).
  bool MirrorServes(const std::string& mirror);
  bool Stopping() const;
  int64_t RangeSize() const { return m_endOffset - m_beginOffset + 1; }
  // Sets m_downloadedBytes from the partial file; a partial file longer than
  // the range is not the range's beginning and goes.
  void ReadPartialLength();
  bool AdoptCompletePartial();
  // After a fetch in place: the bytes it wrote that a retry may build on.
  void NoteWrittenInPlace();

  // The handle of this worker's transfers, one after another.
  EasyHandle m_transferHandle;
};

class CHugeFileRangeDownloadThreadPool : public CWorkerPool<CHugeFileRangeDownloadThread> {
 public:
  CHugeFileRangeDownloadThreadPool() = default;
  ~CHugeFileRangeDownloadThreadPool() override;
  // Scans the disk, queues what is partial or missing and downloads it.
  // False only without a context.
  bool Run(const std::vector<SubfileTask>& subfiles);
  // Downloads the ranges, all missing, into their offsets of the file they
  // name; presentBytes of the package are on disk already. Each range's
  // bytes written, [first, end), go to onWritten when its worker ends,
  // complete or not. False only without a context.
  bool RunInPlace(const std::vector<SubfileTask>& ranges, int64_t presentBytes,
                  std::function<void(int64_t first, int64_t end)> onWritten);
  // Every range fetched or present; an abandoned range is not done.
  bool AllSubfilesDone() const;

  std::deque<SubfileTask> m_pending;
  std::vector<bool> m_doneMarks;
  // What every range is checked against (see FetchLimits): the planned
  // length, and the validator of the version the record names.
  int64_t m_packageSize = -1;
  std::string m_ifRange;
  // The package's URLs, and which of them the validator came from.
  std::vector<std::string> m_urls;
  size_t m_validatorServer = 0;

 protected:
  // Once a range in place is abandoned the run cannot succeed: no further
  // range is started, so a server that refuses every range fails the run
  // after one round of attempts, not after every range's.
  size_t PendingCount() const override { return m_abandoned ? 0 : m_pending.size(); }
  std::unique_ptr<CHugeFileRangeDownloadThread> MakeWorker(int index) override;
  void AssignFront(CHugeFileRangeDownloadThread* worker) override;
  void Reap(CHugeFileRangeDownloadThread* worker) override;
  void KeepOutcomeAfterStop(CHugeFileRangeDownloadThread* worker) override;
  std::string TaskName(const CHugeFileRangeDownloadThread* worker) const override;

 private:
  // One subfile at the scan: marked when complete, else queued. The bytes
  // of it already on disk.
  int64_t ScanSubfile(const SubfileTask& subfile);
  void Mark(int32_t index);
  void NoteWritten(const CHugeFileRangeDownloadThread* worker);

  // Bytes the run holds, for the mirrors to show before they serve a range.
  void NoteHeldBeforeRun(const std::vector<SubfileTask>& missing);

  bool m_inPlace = false;
  bool m_abandoned = false;
  CMirrorCheck m_mirrorCheck;
  std::function<void(int64_t first, int64_t end)> m_onWritten;
};

}  // namespace VodoZorezire
