// The one object that owns a download. Who writes what, and when:
// - the run's configuration (DownloadConfig) is handed in before a start and
//   stays as it is while the run works;
// - the progress the window and the console show is read through
//   GetProgress, one snapshot;
// - everything else is the engine's own: the main thread, the pools and the
//   workers reach it through the narrow accessors below; the transfer layer
//   sees the context only as the CTransferContext it implements.
//
// Fields that one thread writes while others read them without a lock are
// relaxed atomics, so the readers stay lock-free and the program is free of
// data races; a stale read only affects what is shown. Strings that change
// during a run are copied under a small lock of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "release/file_info.h"
#include "run/server_set.h"
#include "run/transfer_estimator.h"
#include "run/update_plan.h"
#include "net/accelerator.h"
#include "net/fetch_failure.h"
#include "net/token_bucket.h"
#include "net/transfer_context.h"
#include "platform/folder_lock.h"
#include "platform/thread.h"

namespace VodoZorezire {

enum DownloadState : uint32_t {
  DOWNLOAD_STATE_IDLE = 0,
  DOWNLOAD_STATE_INITIALIZED = 1,
  DOWNLOAD_STATE_FETCHING_SEED = 2,
  DOWNLOAD_STATE_PARSING_SEED = 3,
  DOWNLOAD_STATE_FETCHING_FILE_LIST = 4,
  DOWNLOAD_STATE_EXTRACTING_FILE_LIST = 5,
  DOWNLOAD_STATE_PARSING_FILE_LIST = 6,
  DOWNLOAD_STATE_DOWNLOADING = 7,
  DOWNLOAD_STATE_SUCCEEDED = 8,
  DOWNLOAD_STATE_FAILED = 9,
  DOWNLOAD_STATE_PAUSING = 10,
  DOWNLOAD_STATE_PAUSED = 11,
  DOWNLOAD_STATE_PAUSE_ERROR = 12,
  DOWNLOAD_STATE_SPLITTING_SUBTASKS = 13,
  DOWNLOAD_STATE_MERGING = 14,
  // Reading the installed files against the list (verify and repair runs).
  DOWNLOAD_STATE_VERIFYING = 15,
  // Every transfer failed for the network once the list was in hand: the
  // run keeps its bytes and tries again until a server answers or the wait's
  // limit passes.
  DOWNLOAD_STATE_WAITING_FOR_NETWORK = 16,
};

enum DownloadError : uint32_t {
  DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED = 0,
  DOWNLOAD_ERROR_SEED_PARSE_FAILED = 1,
  DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED = 2,
  DOWNLOAD_ERROR_FILE_LIST_EXTRACT_FAILED = 3,
  DOWNLOAD_ERROR_FILE_LIST_PARSE_FAILED = 4,
  DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED = 5,
  DOWNLOAD_ERROR_NO_FILES_NEEDED = 6,
  DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED = 7,
  DOWNLOAD_ERROR_SUBFILE_MERGE_FAILED = 8,
  // Refusals of a release that is not the maker's, or not the current one.
  DOWNLOAD_ERROR_SIGNATURE_MISSING = 9,
  DOWNLOAD_ERROR_SIGNATURE_INVALID = 10,
  DOWNLOAD_ERROR_SIGNATURE_UNKNOWN_KEY = 11,
  DOWNLOAD_ERROR_RELEASE_DOWNGRADE = 12,
  DOWNLOAD_ERROR_RELEASE_EXPIRED = 13,
  DOWNLOAD_ERROR_FILE_LIST_TOO_LONG = 14,
  // A file of a signed list whose bytes never matched their listed digest.
  DOWNLOAD_ERROR_FILE_CONTENT_REFUSED = 15,
};

enum PackageType : uint32_t {
  PACKAGE_TYPE_PER_FILE = 0,
  PACKAGE_TYPE_PACKAGE = 1,
};

// Status texts of the states and messages of the errors, UTF-8; "" for a
// value that is neither. The downloading and merging texts are formats,
// filled in by FormatStatusText.
const char* DownloadStateText(uint32_t state);
const char* DownloadErrorText(uint32_t error);

enum RunKind : uint32_t {
  RUN_KIND_DOWNLOAD = 0,
  RUN_KIND_VERIFY = 1,
  RUN_KIND_REPAIR = 2,
  // Reads the release (seed and list) and the folder, and ends with the
  // plan of the update (UpdatePlanned()); fetches no game file.
  RUN_KIND_UPDATE_CHECK = 3,
};

// One byte range of the package.
struct SubfileTask {
  int64_t beginOffset = 0;
  int64_t endOffset = 0;  // inclusive
  int64_t downloadedBytes = 0;
  int64_t size = 0;
  int32_t index = 0;
  std::string path;
};

// Why a run failed, for the player: the cause, its line (see
// DescribeFetchFailure), the first files that failed and how many did.
struct RunFailure {
  static constexpr size_t kNamedFiles = 3;
  FailureCause cause = FailureCause::None;
  std::string detail;
  // "host:port" of the server a connection failed with; empty otherwise.
  std::string server;
  std::vector<std::string> files;  // at most kNamedFiles, in the order they failed
  uint32_t fileCount = 0;
  // The run's log, for the player to open.
  std::string logPath;
};

// The window's snapshot of a run.
struct DownloadProgress {
  uint32_t currentIndex = 0;
  uint32_t fileCount = 0;
  float speed = 0;  // bytes per second
  float progress = 0;
  std::string currentName;
  std::string errorText;
  uint32_t state = 0;
  uint32_t error = 0;
  double currentKB = 0;  // what has arrived, and the whole, in KB
  double totalKB = 0;
  RunFailure failure;  // filled in once the run has failed
  // A transfer of the run failed at the proxy: a failed run says so.
  bool proxyFailed = false;
  // The same amounts in bytes; what arrives, smoothed over a few seconds
  // (bytes a second); the time left at that speed, negative while unknown.
  // Files already in place count as done but not as arriving.
  uint64_t doneBytes = 0;
  uint64_t totalBytes = 0;
  double bytesPerSecond = 0;
  double secondsLeft = -1;
  // Files in place so far (fetched, or found whole); while verifying, the
  // files read.
  uint32_t filesDone = 0;
  // While waiting for the network: how long the run has waited, and how
  // many times it has tried the server again.
  uint32_t networkWaitSeconds = 0;
  uint32_t networkRetries = 0;
};

// What a run is told before it starts; the context keeps a copy.
struct DownloadConfig {
  std::string targetDir;
  uint32_t packageType = PACKAGE_TYPE_PER_FILE;
  // Where the seed comes from: the download server's base URL (per-file
  // runs) and the package's URL (package runs). Left empty, the run takes
  // DownloadServerBaseUrl() or PackageUrl(). The server may be several base
  // URLs separated by spaces, tried in that order for the seed and the list;
  // the package likewise, its further URLs the servers its ranges fail over to.
  std::string serverBaseUrl;
  std::string packageUrl;
  // A seed URL taken as it is, in place of the one made of the above.
  std::string seedUrl;
  // 1: the accelerator first, then plain transfers; 0: plain transfers.
  int32_t routingMode = 1;
  // Whether files already in place get their MD5 checked, and whether the
  // completion record is kept.
  bool verifyExisting = false;
  bool useStateFile = true;
  // A plain run, or a run that reads every installed file against the list
  // and reports (verify), then fetches what is wrong (repair).
  uint32_t runKind = RUN_KIND_DOWNLOAD;
  // Public keys (minisign public key files' text) trusted for this run
  // besides the ones built into the program, and whether a release older
  // than the one installed in the folder may be installed.
  std::vector<std::string> trustedKeys;
  bool allowDowngrade = false;
  // A per-file download that takes the release the last update check of
  // this context read and verified (its list, servers and release number)
  // in place of fetching the seed and the list again. Without such a check
  // just before, the run fetches them as ever.
  bool useCheckedRelease = false;
  // How long a run whose network went away waits for it, in seconds; -1:
  // TARVO_NETWORK_WAIT_SECONDS when set, else kDefaultNetworkWaitSeconds.
  int32_t networkWaitLimit = -1;
};

// Half an hour: a lid closed for a coffee, a train through a tunnel.
constexpr uint32_t kDefaultNetworkWaitSeconds = 30 * 60;

// The status line of a snapshot: its state's text with the file position,
// the share done, the speed (KB/s) and the current name (UTF-8) filled in.
std::string FormatStatusText(const DownloadProgress& progress, double speedKB, const std::string& name);

// What a verify or repair run found and did; the run's main thread writes
// it, others read it once the run has ended.
enum class Finding { Intact, Damaged, Missing };

struct CheckedFile {
  std::string name;
  Finding finding = Finding::Intact;
  std::string why;          // a short English reason for the log and the report
  uint64_t fetchBytes = 0;  // what a repair fetches for it
  bool setAside = false;    // a folder, pipe, socket or device at its name: a repair renames it aside
  // A package archive whole at its name that was never unpacked: a repair
  // fetches nothing for it, the unpacking after the repair installs it.
  bool unpackOnly = false;
  size_t listIndex = 0;  // of the entry in the run's list
};

struct VerifyReport {
  uint64_t intact = 0;
  uint64_t damaged = 0;
  uint64_t missing = 0;
  uint64_t resumedIntact = 0;         // of intact: found so by the verify this one resumed
  std::vector<CheckedFile> wrong;     // damaged and missing, in list order
  std::vector<std::string> unlisted;  // files in the game folder the release does not name
  uint64_t repairBytes = 0;
  // Files that failed their check twice right after a clean fetch.
  std::vector<std::string> suspect;
  bool checked = false;  // the verify read everything it had to
  bool repaired = false;
};

// The completion record: a profile file with one line per finished file in
// section "State". A line reads "name=1,<size>,<MD5>": the size and MD5 the
// file was accepted with, after the "1" a profile reader takes as its integer,
// so both this program and one that knows only "name=1" read it as done (and
// this one reads such a bare "1" as done, of unknown content). It is read
// once per run into memory; each new mark is appended, so a run of tens of
// thousands of files never rewrites or re-reads it; a mark whose size or MD5
// changed (an update) rewrites it once per batch. A name the profile syntax
// cannot hold is written escaped ('%' and two hex digits per special
// character); names match as the file system matches them.
struct RecordMark {
  bool done = false;
  bool described = false;  // size and md5 are known
  uint64_t size = 0;
  std::string md5;  // upper case
};

class CDownloadStateFile {
 public:
  void SetPath(const std::string& iniPath);
  bool IsFileDone(const std::string& name);
  // The mark of name (done false when there is none).
  RecordMark Mark(const std::string& name);
  // True when the record accepted name with another size or MD5 than the
  // list entry names now: the release changed the file.
  bool DisagreesWith(const FileInfo& listed);
  // A bare mark, of unknown content.
  void MarkFileDone(const std::string& name);
  // Marks the file as accepted with the entry's size and MD5.
  void MarkFileDone(const FileInfo& file);
  // Marks several files with one append to the record.
  void MarkFilesDone(const std::vector<FileInfo>& files);
  // Every name the record knows with its size and MD5 (a copy): where an
  // update looks for files of the installed release by their content.
  std::vector<std::pair<std::string, RecordMark>> DescribedMarks();
  // The names the record accepted with this size and MD5 (upper case).
  std::vector<std::string> NamesWithContent(uint64_t size, const std::string& md5);
  std::string iniPath() const;

 private:
  struct Line {
    std::string text;  // as written, without its line end
    RecordMark mark;
  };
  void LoadLocked();
  void RewriteLocked();
  void AppendLocked(std::vector<Line> lines);

  mutable std::mutex m_lock;
  std::string m_iniPath;
  std::string m_section = "State";
  bool m_loaded = false;
  std::string m_other;                              // every line outside our section
  std::vector<Line> m_lines;                        // our section's lines, in order
  std::unordered_map<std::string, size_t> m_byKey;  // first line of each name
};

class CDownloadContext : public CTransferContext {
 public:
  CDownloadContext();
  // Stops the run under way and waits for its main thread and a pause in
  // progress: both work on this object.
  ~CDownloadContext() override;
  CDownloadContext(const CDownloadContext&) = delete;
  CDownloadContext& operator=(const CDownloadContext&) = delete;

  // ---- the run's operations ----

  // Claims the folder (see ClaimWorkFolder), then prepares and launches the
  // run; false when either fails.
  bool StartDownload(const DownloadConfig& config);
  // One run at a time per folder: takes the lock file in targetDir's work
  // folder (creating both folders when missing) and keeps it while this
  // context lives or until it claims another folder. False when the folder
  // cannot take the lock, or another run holds it (then FolderInUse()).
  bool ClaimWorkFolder(const std::string& targetDir);
  bool FolderInUse() const { return m_folderInUse; }
  // Takes the configuration, makes the work folder, opens the run's log and
  // readies the transfers, without starting the main thread.
  void PrepareRun(const DownloadConfig& config);
  // Takes the configuration only (the engine's pieces driven on their own).
  void Configure(const DownloadConfig& config);
  bool LaunchMainThread();
  // Starts the pause routine on a thread of its own: the run stops, the
  // routine waits for the main thread, then reports Paused and closes the
  // log. The routine's thread (exit code 1), or an empty one when no run
  // was started or the thread could not be made.
  platform::Thread RequestPause();
  // Bytes a second for every transfer of the run, 0 for none; a change holds
  // at once, also during a run.
  void SetSpeedLimit(uint64_t bytesPerSecond) { m_speedLimit.store(bytesPerSecond, std::memory_order_relaxed); }
  // The run's main thread (a handle to wait on; empty before the first start).
  platform::Thread MainThread() const { return m_mainThread; }
  void ReleaseContext();

  // ---- what the window and the console read ----

  void GetProgress(DownloadProgress& out) const;
  uint32_t GetElapsedSeconds();
  void ClearElapsed();
  uint32_t State() const { return m_state.load(std::memory_order_relaxed); }
  uint32_t Error() const { return m_error.load(std::memory_order_relaxed); }
  // The list the last per-file run parsed.
  const std::vector<FileInfo>& Files() const { return m_files; }
  // The work folder and the stamp of the run's log.
  const std::string& DlDir() const { return m_dlDir; }
  const std::string& StartStamp() const { return m_startStamp; }

  // ---- the engine's own pieces ----

  const std::string& TargetDir() const { return m_targetDir; }
  const std::string& SeedUrl() const { return m_seedUrl; }
  // The seed's URL on each server the run was given, the first as SeedUrl().
  const std::vector<std::string>& SeedUrls() const { return m_seedUrls; }
  uint32_t PackageType() const { return m_packageType; }
  bool VerifiesExisting() const { return m_verifyExisting; }
  uint32_t RunKind() const { return m_runKind; }
  // A repair fetches each file of its list whatever stands at the name.
  bool ReplacesListedFiles() const { return m_runKind == RUN_KIND_REPAIR; }
  VerifyReport& Report() { return m_report; }
  const VerifyReport& Report() const { return m_report; }
  // What the last update check found; read once its run has ended.
  const UpdatePlan& UpdatePlanned() const { return m_updatePlan; }
  void SetUpdatePlan(UpdatePlan plan) { m_updatePlan = std::move(plan); }
  // The completion record, or nullptr when the run keeps none.
  CDownloadStateFile* StateFile() { return m_useStateFile ? &m_stateFile : nullptr; }
  void SetStateFile(const std::string& iniPath);
  // The keys a release's list is checked against: the built-in ones and the
  // run's own.
  const std::vector<std::string>& ReleaseKeys() const { return m_releaseKeys; }
  bool AllowsDowngrade() const { return m_allowDowngrade; }
  // The release whose signed list this run uses (0: an unsigned list); it
  // becomes the folder's installed release once every file is in place.
  uint64_t VerifiedRelease() const { return m_verifiedRelease; }
  void SetVerifiedRelease(uint64_t release) { m_verifiedRelease = release; }
  // The release in the context is one an update check read and verified:
  // set as the check ends well, taken by the one run after it that asks.
  bool TakesCheckedRelease() const { return m_takesCheckedRelease; }
  void KeepCheckedRelease() { m_checkedRelease = true; }
  // Where the listed files are fetched from, as the seed file names it.
  const std::string& ResourceUrl() const { return m_resourceUrl; }
  void SetResourceUrl(const std::string& url) { SetResourceUrls({url}); }
  // The seed's resource URLs, its own server's first: the servers the
  // listed files are fetched from.
  void SetResourceUrls(const std::vector<std::string>& urls);
  CServerSet& Servers() { return m_servers; }
  // The parsed list; its length becomes the file count.
  void SetFileList(std::vector<FileInfo> files);
  void StartTimedRun();
  void EndTimedRun();
  void RequestStop() { m_stopRequested.store(true, std::memory_order_relaxed); }
  void ResetCounters();
  void AllocateWorkerSlots(int32_t n);
  void ResetWorkerSlot(int32_t i);
  void AddCompletedKB(double kb);
  // Bytes that were in place before the run (files done, partial files):
  // done, yet not part of the speed.
  void AddPresentKB(double kb);
  // The pools' progress hook: current item, summed worker speeds and bytes.
  static void OnItemProgress(const std::string& name, uint32_t index, CDownloadContext* context);
  // The per-worker slot rule, applied by a worker's transfer progress hook.
  void UpdateWorkerSlot(int32_t i, double totalBytes, double bytesSoFar) override;
  // The transfers' write callbacks draw every received byte from the run's
  // one bucket at m_speedLimit; a stop request ends the wait.
  void PaceReceived(uint64_t bytes) override {
    m_receivedBytes.fetch_add(bytes, std::memory_order_relaxed);
    m_receiveBucket.Draw(bytes, m_speedLimit, m_stopRequested);
  }
  uint64_t SpeedLimit() const override { return m_speedLimit.load(std::memory_order_relaxed); }
  int32_t WorkerCount() const override { return m_workerCount.load(std::memory_order_relaxed); }
  int32_t RoutingMode() const override { return m_routingMode.load(std::memory_order_relaxed); }
  std::shared_ptr<ConnectionShare> Connections() const override { return std::atomic_load(&m_connections); }
  void NoteProxyFailure() const override { m_proxyFailed.store(true, std::memory_order_relaxed); }

  void SetState(uint32_t state) { m_state.store(state, std::memory_order_relaxed); }
  void SetError(uint32_t error) { m_error.store(error, std::memory_order_relaxed); }
  void SetTotalKB(double kb) { m_totalKB.store(kb, std::memory_order_relaxed); }
  void SetFileCount(uint32_t count) { m_fileCount.store(count, std::memory_order_relaxed); }
  uint32_t FileCount() const { return m_fileCount.load(std::memory_order_relaxed); }
  void SetCurrentIndex(uint32_t index) { m_currentIndex.store(index, std::memory_order_relaxed); }
  void SetProgress(float share) { m_progress.store(share, std::memory_order_relaxed); }
  bool IsStopRequested() const override { return m_stopRequested.load(std::memory_order_relaxed); }
  void SetCurrentName(const std::string& name);
  // A failure of the run: its cause replaces a lesser one (see
  // FailureCauseRank), and file, when given, joins the failing files.
  void NoteFailure(FailureCause cause, const std::string& detail, const std::string& file,
                   const std::string& server = std::string());
  // A failed fetch of file, by DescribeFetchFailure; the file is named when
  // the cause concerns it.
  void NoteFetchFailure(const FetchOutcome& outcome, const std::string& file);
  RunFailure Failure() const;
  // Every failure noted since the last ClearFailures was the network's (a
  // connection refused, reset, timed out, a host not found, the proxy), and
  // there was at least one.
  bool FailedOnlyForNetwork() const;
  // Forgets the failures noted so far: the run tries again.
  void ClearFailures();
  uint32_t NetworkWaitLimit() const { return m_networkWaitLimit; }
  void SetNetworkWait(uint32_t waitedSeconds, uint32_t retries) {
    m_networkWaitSeconds.store(waitedSeconds, std::memory_order_relaxed);
    m_networkRetries.store(retries, std::memory_order_relaxed);
  }
  // Files that reached their place (negative: one that then could not).
  void AddFilesDone(int64_t n) { m_filesDone.fetch_add(static_cast<int32_t>(n), std::memory_order_relaxed); }
  // Bytes of listed files received by this run's transfers so far.
  uint64_t ReceivedBytes() const { return m_receivedBytes.load(std::memory_order_relaxed); }

  // Makes the accelerator guard of the first start: an
  // XunLeiSDKGuard(210, logging off) unless a factory was set (tests count
  // the guards through it); nullptr restores that default.
  using SdkGuardFactory = std::unique_ptr<DLSDK> (*)();
  static void SetSdkGuardFactory(SdkGuardFactory factory);

 private:
  // Tests look at the worker slots and the timed run through it.
  friend struct DownloadContextProbe;

  int PauseDownload();
  void EndTimedRunLocked();

  mutable std::mutex m_lock;  // guards m_completedKB and m_presentKB
  std::atomic<uint32_t> m_state{DOWNLOAD_STATE_IDLE};
  std::atomic<uint32_t> m_error{0};
  int64_t m_perfFrequency = 0;
  std::atomic<int64_t> m_runStartTicks{0};
  std::vector<uint64_t> m_elapsedSegments;  // under m_elapsedLock
  CDownloadStateFile m_stateFile;
  std::atomic<bool> m_stopRequested{false};
  mutable std::atomic<bool> m_proxyFailed{false};
  platform::Thread m_pauseWaitThread;
  platform::Thread m_pauseThread;
  std::atomic<uint64_t> m_speedLimit{0};  // read at every draw: a change holds at once
  CTokenBucket m_receiveBucket;
  std::atomic<double> m_currentKB{0};
  double m_completedKB = 0;
  double m_presentKB = 0;
  std::atomic<double> m_totalKB{0};
  std::atomic<float> m_progress{0};
  std::atomic<uint32_t> m_fileCount{0};
  std::atomic<uint32_t> m_currentIndex{0};
  std::vector<float> m_speedSamples;  // under m_textLock
  std::atomic<int32_t> m_workerCount{0};
  std::unique_ptr<std::atomic<float>[]> m_workerSpeed;
  std::unique_ptr<std::atomic<double>[]> m_workerBytes;     // at the last speed sample
  std::unique_ptr<std::atomic<double>[]> m_workerReceived;  // at the last report
  std::unique_ptr<std::atomic<float>[]> m_workerSampleTime;
  std::unique_ptr<std::atomic<float>[]> m_workerProgress;
  std::string m_targetDir;
  std::string m_dlDir;
  std::string m_resourceUrl;
  std::string m_startStamp;
  std::string m_seedUrl;
  std::vector<std::string> m_seedUrls;
  CServerSet m_servers;
  bool m_verifyExisting = false;
  bool m_useStateFile = false;
  uint32_t m_runKind = RUN_KIND_DOWNLOAD;
  VerifyReport m_report;
  UpdatePlan m_updatePlan;
  std::vector<std::string> m_releaseKeys;
  bool m_allowDowngrade = false;
  bool m_checkedRelease = false;
  bool m_takesCheckedRelease = false;
  uint64_t m_verifiedRelease = 0;
  std::atomic<int32_t> m_routingMode{0};
  uint32_t m_packageType = 0;
  std::vector<FileInfo> m_files;
  platform::Thread m_mainThread;
  std::vector<std::unique_ptr<DLSDK>> m_sdkGuards;
  bool m_sdkReady = false;
  // One per run, made as the run starts (read and replaced atomically: the
  // transfers of a run that was cut off may still hold the last one).
  std::shared_ptr<ConnectionShare> m_connections;

  platform::FolderLock m_folderLock;
  std::string m_claimedDir;
  bool m_folderInUse = false;
  // The window's timer asks for the elapsed time while the main thread may
  // be closing its timed run: both touch the segments.
  std::mutex m_elapsedLock;
  mutable std::mutex m_textLock;  // m_currentName, m_speedSamples and m_estimator
  CTransferEstimator m_estimator;
  std::string m_currentName;
  mutable std::mutex m_failureLock;  // m_failure and its tallies
  RunFailure m_failure;
  uint32_t m_networkFailures = 0;
  uint32_t m_otherFailures = 0;
  uint32_t m_networkWaitLimit = kDefaultNetworkWaitSeconds;
  std::atomic<uint32_t> m_networkWaitSeconds{0};
  std::atomic<uint32_t> m_networkRetries{0};
  std::atomic<int32_t> m_filesDone{0};
  std::string m_logPath;
  std::atomic<uint64_t> m_receivedBytes{0};
};

// The download server's base URL and the package's URL of a context that was
// given none: the deployment defaults, or the TARVO_SERVER_URL and
// TARVO_PACKAGE_URL environment variables when set.
std::string DownloadServerBaseUrl();
std::string PackageUrl();
// The configuration's wait for a network that went away, resolved.
uint32_t NetworkWaitLimitSeconds(int32_t configured);

}  // namespace VodoZorezire
