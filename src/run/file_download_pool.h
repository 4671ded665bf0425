// Per-file mode: a pool of up to five workers that brings every listed file
// to disk, verified by MD5, and gives a failed file two more chances at the
// back of the queue before abandoning it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/body_digest.h"
#include "run/commit_queue.h"
#include "run/download_context.h"
#include "run/win_thread_pool.h"
#include "net/easy_handle.h"
#include "net/fetch.h"
#include "platform/files.h"

namespace VodoZorezire {

class CFileDownloadThread : public IWinThread {
 public:
  CFileDownloadThread() = default;
  int Run() override;
  void AssignTask(const FileInfo& file, CDownloadContext* context, bool verifyExisting);
  // One transfer of the file; it takes the target's name only once its MD5
  // matched (the outcome then tells a refused digest from a failed transfer).
  bool DownloadFile(bool resume, uint64_t resumeOffset, FetchOutcome* outcome = nullptr);

  CDownloadContext* m_context = nullptr;
  int m_status = FILE_DOWNLOAD_STATUS_IDLE;
  FileInfo m_file;
  std::string m_targetDir;
  std::string m_resourceUrl;
  std::string m_localPath;
  bool m_verifyAfterDownload = true;
  bool m_verifyExisting = true;
  // A repair: what stands at the name was found wrong, so nothing there, and
  // no record, is taken for the file.
  bool m_replaceExisting = false;
  int m_index = 0;
  int m_maxAttempts = 3;
  // Where finished files go to be synced, moved and marked in batches; null:
  // each is moved (and synced) at once and the pool marks it.
  CCommitQueue* m_commits = nullptr;
  // The current task's file went to m_commits, which marks it.
  bool m_handedOver = false;
  // What became of the current task's last attempt: the run's failure is
  // told by it when the file is given up.
  FetchOutcome m_lastOutcome;
  // The last folder this worker found free of links (see HasLinkedFolder).
  std::string m_lastLinkFreeFolder;

 private:
  bool Md5Matches(const std::string& path) const;
  // The streamed digest of the last transfer against the listed one.
  bool DigestMatches();
  bool Stopping() const;
  // Takes back what this attempt credited for its partial file: the next
  // attempt credits the partial file again, as it then is.
  void WithdrawPartialCredit();
  bool DiscardOversizedPartial(int64_t partial);
  // streamed: the partial file's bytes went through m_digest as they were
  // written, so its digest is taken from there instead of a read.
  bool AdoptCompletePartial(FetchOutcome* outcome, bool streamed = false);
  // A file copied from a file of the installed release with its content,
  // or one with a block map rebuilt from older copies and the missing runs
  // (delta_worker.cpp); true when that settled it. False leaves what stands
  // at the name for the whole-file fetch, and a partial file only when the
  // run is stopping.
  bool RebuildByBlocks();
  bool CopyInstalledTwin();
  std::string InstalledTwin() const;
  // Files the rebuild may take blocks from: the one at the name, or without
  // one, files of the installed release the list no longer names.
  std::vector<std::string> OlderCopies() const;
  std::string LocalPathOf(const std::string& name) const;
  bool AdoptBuiltPartial(const char* how, uint64_t reused);
  // The steps of one attempt; each answers true when the file's fate is
  // settled (m_status set) and the attempts end.
  // Each is given what its path's own look found (after any link there
  // went), so that a fresh file costs no second look at either path.
  bool InspectLocalFile(const platform::PathInfo& atName, const platform::PathInfo& atPartial, bool* resume,
                        uint64_t* offset);
  bool ReleaseChangedFile() const;
  bool StartAfresh(const platform::PathInfo& atPartial);
  bool RecordVouchesForMissingFile() const;
  bool InspectPartialFile(const platform::PathInfo& atPartial, bool* resume, uint64_t* offset);
  bool TransferAndVerify(bool resume, uint64_t offset);
  // The file from each server in the run's order until one brings it; a
  // server that fails hands over to the next, which resumes from the bytes
  // kept unless a suspect server brought some of them.
  bool DownloadFromServers(bool resume, uint64_t offset, FetchOutcome* outcome);
  // Where the next server starts: after the partial file's bytes, or from
  // nothing when a server that brought some of them has become suspect.
  void ResumePoint(bool* resume, uint64_t* offset);
  // What a failed transfer on `server` says about it.
  void JudgeServer(size_t server, const FetchOutcome& outcome, std::string& missingOn);
  int32_t SmallFileTimeLimit(uint64_t size) const;
  // The request names its outcome.
  bool FetchSmallFile(FetchRequest request, uint64_t size);
  FetchLimits Limits();

  BodyDigest m_digest;
  // The handle of this worker's transfers, one after another.
  EasyHandle m_transferHandle;
  double m_partialCreditKB = 0;
  // The servers whose bytes the partial file holds, this run's only: a
  // partial file from before is taken on trust, as with one server.
  std::vector<size_t> m_partialSources;
};

class CFileDownloadWinThreadPool : public CWorkerPool<CFileDownloadThread> {
 public:
  CFileDownloadWinThreadPool() = default;
  ~CFileDownloadWinThreadPool() override;
  void SetMaxTryCount() { m_maxTryCount = 2; }
  bool Run();
  // The files this pool fetches in place of the context's whole list: the
  // ones a run that lost its network left behind.
  void SetFiles(std::vector<FileInfo> files) {
    m_only = std::move(files);
    m_onlyGiven = true;
  }
  bool AllFilesDownloaded() const { return m_abandoned.empty(); }
  // The entries of the files given up on, in the order they were.
  std::vector<FileInfo> AbandonedFiles() const;
  // Whether a file was abandoned because its bytes never matched the list.
  bool AnyRefusedByDigest() const { return m_refusedByDigest; }

  std::deque<FileInfo> m_pending;
  std::map<std::string, int> m_tryCounts;
  std::vector<std::string> m_abandoned;
  int m_maxTryCount = 2;
  std::unique_ptr<CCommitQueue> m_commits;
  bool m_refusedByDigest = false;
  std::vector<FileInfo> m_only;
  bool m_onlyGiven = false;

 protected:
  size_t PendingCount() const override { return m_pending.size(); }
  std::unique_ptr<CFileDownloadThread> MakeWorker(int index) override;
  void AssignFront(CFileDownloadThread* worker) override;
  void Reap(CFileDownloadThread* worker) override;
  void KeepOutcomeAfterStop(CFileDownloadThread* worker) override;
  std::string TaskName(const CFileDownloadThread* worker) const override;

 private:
  // Answers what stands at each kept name (one look each), in the queue's
  // order.
  std::vector<platform::PathInfo> SetAsideClashingNames();
  void SettleFilesInPlace(const std::vector<platform::PathInfo>& onDisk);
  void CommitFinishedFiles();
};

// The file's URL under the resource URL (code page 936, from the seed) for a
// name in the active code page: in UTF-8, separators made '/', percent-
// encoded. Empty when either part does not convert.
std::string FileUrl(const std::string& resourceUrl, const std::string& name);
// A list name that stays inside the target folder: relative, no "." or ".."
// segment, no drive; and that names a file on Windows: no device name
// ("aux.txt", "data/con.cfg") as any segment.
bool IsSafeListName(const std::string& name);
// The first folder on a file's way that is a link, or empty; lastFree keeps
// the folder the last look found free of links, which is not looked at again.
std::string LinkedFolderOnTheWay(const std::string& targetDir, const std::string& name, std::string& lastFree);

// The time limit of a small file's transfer without a speed cap (10 s): it
// ends a transfer that brings nothing for that long, never one whose bytes
// flow. Under a cap it grows by twice what the file needs at its worker's
// share of the cap. Meant for tests; values below 1 restore 10 s.
void SetSmallFileTimeLimit(int seconds);

}  // namespace VodoZorezire
