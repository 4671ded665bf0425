// CDownloadContext: a run started, paused and watched, its figures and its
// failure.
#include "run/download_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/download_main.h"
#include "release/release_trust.h"
#include "net/proxy_setup.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// Deployment defaults; a mirror, a test server or the demo stands in through
// the environment. The server is reached over TLS with verified certificates:
// the seed file vouches for the list, whose MD5s vouch for every file, so
// both must come from the server itself.
constexpr const char* kDefaultServerBaseUrl = "https://download.tarvo.example";
constexpr const char* kDefaultPackageUrl = "https://download.tarvo.example/dudadoz-ivav.zip";

CDownloadContext::SdkGuardFactory g_sdkGuardFactory = nullptr;
// The program's resource that holds the accelerator library.
constexpr int kAcceleratorResource = 210;
// In the work folder; it stays there, empty, after the run.
constexpr const char* kFolderLockName = "download.lock";

std::string WithoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string FromEnvironment(const char* name, const char* fallback) {
  return WithoutTrailingSlashes(platform::EnvironmentOr(name, fallback));
}

}  // namespace

std::string DownloadServerBaseUrl() { return FromEnvironment("TARVO_SERVER_URL", kDefaultServerBaseUrl); }

std::string PackageUrl() { return FromEnvironment("TARVO_PACKAGE_URL", kDefaultPackageUrl); }

uint32_t NetworkWaitLimitSeconds(int32_t configured) {
  if (configured >= 0) return static_cast<uint32_t>(configured);
  const std::string text = platform::EnvironmentOr("TARVO_NETWORK_WAIT_SECONDS", "");
  char* end = nullptr;
  const long seconds = text.empty() ? -1 : std::strtol(text.c_str(), &end, 10);
  if (seconds < 0 || (end && *end != '\0')) return kDefaultNetworkWaitSeconds;
  return static_cast<uint32_t>(seconds);
}

void CDownloadContext::SetResourceUrls(const std::vector<std::string>& urls) {
  m_resourceUrl = urls.empty() ? std::string() : urls.front();
  m_servers.SetUrls(urls);
}

CDownloadContext::CDownloadContext() : m_perfFrequency(platform::PerformanceFrequency()) {}

CDownloadContext::~CDownloadContext() {
  if (m_mainThread.IsRunning()) RequestStop();
  m_mainThread.Wait();
  m_pauseThread.Wait();
  ReleaseContext();
}

void CDownloadContext::SetSdkGuardFactory(SdkGuardFactory factory) { g_sdkGuardFactory = factory; }

// Claims the folder before anything else, so a busy folder fails before any state, log or figure
// of a run is touched. When the main thread cannot start, only the log that PrepareRun opened is
// closed; the folder lock stays held.
bool CDownloadContext::StartDownload(const DownloadConfig& config) {
  if (!ClaimWorkFolder(config.targetDir)) return false;
  PrepareRun(config);
  if (LaunchMainThread()) return true;
  CloseLog();
  return false;
}

// Two runs on one folder would rename each other's partial files into place
// while they are still being written. The lock is the run's for its whole
// life, pauses included, so that no other process starts in between; the
// system lets it go with the process.
bool CDownloadContext::ClaimWorkFolder(const std::string& targetDir) {
  // Reset on every call and set only for a Busy answer, so the caller can tell a folder held by
  // another run from a lock that failed for any other reason.
  m_folderInUse = false;
  // A run resumed after a pause on the same folder already holds its lock: claiming it again would
  // be refused by that very lock.
  if (m_folderLock.Held() && m_claimedDir == targetDir) return true;
  m_folderLock.Release();
  m_claimedDir.clear();
  const std::string dlDir = targetDir + "/DL";
  // With the trailing slash, DL itself is among the parents to create, so the lock file has a
  // folder to live in.
  CreateParentDirectories(dlDir + "/");
  const platform::FolderLock::Result result = m_folderLock.Acquire(dlDir + "/" + kFolderLockName);
  if (result == platform::FolderLock::Result::Acquired) {
    m_claimedDir = targetDir;
    return true;
  }
  m_folderInUse = result == platform::FolderLock::Result::Busy;
  return false;
}

// The seed URLs are chosen in this order. An explicit seed URL wins. Otherwise a per-file run gets
// one data URL per server base, and a package run gets each package URL. Any other package type
// leaves the list and m_seedUrl empty.
void CDownloadContext::Configure(const DownloadConfig& config) {
  m_targetDir = config.targetDir;
  m_packageType = config.packageType;
  m_seedUrls.clear();
  if (!config.seedUrl.empty()) {
    m_seedUrls.push_back(config.seedUrl);
  } else if (config.packageType == PACKAGE_TYPE_PER_FILE) {
    // An empty configured list falls back to the environment or the built-in default, split the
    // same way, so several bases may come from either source.
    std::vector<std::string> servers = SplitUrlList(config.serverBaseUrl);
    if (servers.empty()) servers = SplitUrlList(DownloadServerBaseUrl());
    for (const std::string& server : servers)
      m_seedUrls.push_back(WithoutTrailingSlashes(server) + "/qzrt_release_downloader.data");
  } else if (config.packageType == PACKAGE_TYPE_PACKAGE) {
    std::vector<std::string> packages = SplitUrlList(config.packageUrl);
    if (packages.empty()) packages = SplitUrlList(PackageUrl());
    for (const std::string& package : packages) m_seedUrls.push_back(WithoutTrailingSlashes(package));
  }
  m_seedUrl = m_seedUrls.empty() ? std::string() : m_seedUrls.front();
  m_routingMode.store(config.routingMode, std::memory_order_relaxed);
  m_verifyExisting = config.verifyExisting;
  m_useStateFile = config.useStateFile;
  m_runKind = config.runKind;
  // Rebuilt from the built-in keys on every run, with the configured ones appended, so keys
  // trusted by one run do not carry over to the next.
  m_releaseKeys = BuiltInReleaseKeys();
  m_releaseKeys.insert(m_releaseKeys.end(), config.trustedKeys.begin(), config.trustedKeys.end());
  m_allowDowngrade = config.allowDowngrade;
  // The checked release serves the one run after the check that asks for
  // it; any other run reads the release afresh.
  m_takesCheckedRelease = m_checkedRelease && config.useCheckedRelease && config.packageType == PACKAGE_TYPE_PER_FILE &&
                          config.runKind == RUN_KIND_DOWNLOAD;
  m_checkedRelease = false;
  if (!m_takesCheckedRelease) m_verifiedRelease = 0;
  m_networkWaitLimit = NetworkWaitLimitSeconds(config.networkWaitLimit);
}

// The state is set to INITIALIZED before Configure. DL is created here only when the target folder
// did not exist; otherwise ClaimWorkFolder has already made it.
void CDownloadContext::PrepareRun(const DownloadConfig& config) {
  SetState(DOWNLOAD_STATE_INITIALIZED);
  Configure(config);
  m_dlDir = m_targetDir + "/DL";
  if (!platform::PathExists(m_targetDir)) {
    CreateParentDirectories(m_targetDir);
    CreateParentDirectories(m_dlDir);
  }
  platform::LocalTime t = platform::GetLocalTimeNow();
  char stamp[64];
  // Each field is zero-padded to its width (month 3 becomes 03), so the stamps of logs in DL sort
  // in time order as text.
  std::snprintf(stamp, sizeof stamp, "%.4d_%.2d_%.2d_%.2d_%.2d_%.2d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  m_startStamp = stamp;
  OpenLog(m_dlDir, m_startStamp);
  m_report = VerifyReport();
  m_updatePlan = UpdatePlan();
  {
    // Workers call NoteFailure under the same lock, so the reset cannot interleave with a late
    // report from the previous run. The log path is taken after OpenLog so that it names this
    // run's log.
    std::lock_guard<std::mutex> hold(m_failureLock);
    m_failure = RunFailure();
    m_networkFailures = 0;
    m_otherFailures = 0;
    m_logPath = CurrentLogPath();
  }
  m_receivedBytes.store(0, std::memory_order_relaxed);
  m_receiveBucket.Reset();
  m_proxyFailed.store(false, std::memory_order_relaxed);
  ForgetResolvedProxies();
  // A fresh share is swapped in atomically, so a thread still holding the previous run's share
  // keeps a valid object while new work sees the new one.
  std::atomic_store(&m_connections, std::make_shared<ConnectionShare>());
  // Built once per context until ReleaseContext. An installed factory replaces the default guard.
  // A null guard is not kept, but m_sdkReady is still set, so creation is not retried on every
  // run.
  if (!m_sdkReady) {
    std::unique_ptr<DLSDK> guard =
        g_sdkGuardFactory ? g_sdkGuardFactory() : std::make_unique<XunLeiSDKGuard>(kAcceleratorResource, false);
    if (guard) m_sdkGuards.push_back(std::move(guard));
    m_sdkReady = true;
  }
}

bool CDownloadContext::LaunchMainThread() {
  platform::Thread thread;
  if (!thread.Start([this] { return static_cast<int>(DownloadMainThread(this)); })) {
    WriteLog(LogLevel::Error, "DOWNLOAD FAILED::Failed to create downloading main thread! ErrorCode: %d\n",
             platform::LastErrorCode());
    return false;
  }
  m_mainThread = thread;
  return true;
}

// Returns an empty thread when there is no main thread or the pause thread fails to start. The
// pause thread waits on its own copy of the main thread's handle.
platform::Thread CDownloadContext::RequestPause() {
  if (!m_mainThread.Valid()) return platform::Thread();
  m_pauseWaitThread = m_mainThread;
  platform::Thread pause;
  if (!pause.Start([this] { return PauseDownload(); })) return platform::Thread();
  m_pauseThread = pause;
  return pause;
}

// The steps run in a fixed order: mark pausing, raise the stop flag, wait with no limit for the
// main thread to end, then lower the flag. Lowering it only after the wait keeps the old run
// stopping while it ends, and ensures the next StartDownload is not stopped at once.
int CDownloadContext::PauseDownload() {
  SetState(DOWNLOAD_STATE_PAUSING);
  m_stopRequested.store(true, std::memory_order_relaxed);
  m_pauseWaitThread.Wait(platform::Thread::kInfinite);
  SetState(DOWNLOAD_STATE_PAUSED);
  m_stopRequested.store(false, std::memory_order_relaxed);
  ResetCounters();
  WriteLog(LogLevel::Info, "Downloading process suspended...\n");
  CloseLog();
  return 1;
}

void CDownloadContext::GetProgress(DownloadProgress& out) const {
  out.currentIndex = m_currentIndex.load(std::memory_order_relaxed);
  out.fileCount = m_fileCount.load(std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(m_textLock);
    float sum = 0;
    for (float s : m_speedSamples) sum += s;
    // This is the mean of the last samples; OnItemProgress keeps at most five, so the shown speed
    // smooths over five reports.
    out.speed = m_speedSamples.empty() ? 0.0f : sum / static_cast<float>(m_speedSamples.size());
    out.currentName = m_currentName;
  }
  out.progress = m_progress.load(std::memory_order_relaxed);
  out.state = State();
  out.error = Error();
  out.currentKB = m_currentKB.load(std::memory_order_relaxed);
  out.totalKB = m_totalKB.load(std::memory_order_relaxed);
  // Zero or negative KB gives 0 bytes. The time left is likewise 0 once done reaches the total.
  out.doneBytes = static_cast<uint64_t>(out.currentKB > 0 ? out.currentKB * 1024 : 0);
  out.totalBytes = static_cast<uint64_t>(out.totalKB > 0 ? out.totalKB * 1024 : 0);
  {
    std::lock_guard<std::mutex> hold(m_textLock);
    out.bytesPerSecond = m_estimator.BytesPerSecond();
    out.secondsLeft = m_estimator.SecondsLeft(out.totalBytes > out.doneBytes ? out.totalBytes - out.doneBytes : 0);
  }
  // A failure is reported only in the FAILED state; in every other state the caller gets an empty
  // RunFailure.
  out.failure = RunFailure();
  if (out.state == DOWNLOAD_STATE_FAILED) {
    out.errorText = DownloadErrorText(out.error);
    out.failure = Failure();
  }
  out.proxyFailed = m_proxyFailed.load(std::memory_order_relaxed);
  const int32_t filesDone = m_filesDone.load(std::memory_order_relaxed);
  // While verifying, the index of the file being checked stands for the files done; otherwise the
  // counter is used, floored at 0.
  out.filesDone =
      out.state == DOWNLOAD_STATE_VERIFYING ? out.currentIndex : static_cast<uint32_t>(filesDone > 0 ? filesDone : 0);
  out.networkWaitSeconds = m_networkWaitSeconds.load(std::memory_order_relaxed);
  out.networkRetries = m_networkRetries.load(std::memory_order_relaxed);
}

// Only the cause with the highest rank is kept, and a tie keeps the earlier one. Every call still
// counts toward the network or other tally. A named file adds to fileCount, but only the first
// kNamedFiles names are kept.
void CDownloadContext::NoteFailure(FailureCause cause, const std::string& detail, const std::string& file,
                                   const std::string& server) {
  std::lock_guard<std::mutex> hold(m_failureLock);
  if (FailureCauseRank(cause) > FailureCauseRank(m_failure.cause)) {
    m_failure.cause = cause;
    m_failure.detail = detail;
    m_failure.server = server;
  }
  // Only Unreachable and Proxy count as network failures; an untrusted certificate counts as an
  // other failure.
  const bool network = cause == FailureCause::Unreachable || cause == FailureCause::Proxy;
  ++(network ? m_networkFailures : m_otherFailures);
  if (file.empty()) return;
  ++m_failure.fileCount;
  if (m_failure.files.size() < RunFailure::kNamedFiles) m_failure.files.push_back(file);
}

// A connection that failed, or a full disk, is no fault of the file's: the
// file is named only for a cause that concerns it.
void CDownloadContext::NoteFetchFailure(const FetchOutcome& outcome, const std::string& file) {
  // A fetch that reports no cause is still recorded as Other, so every call counts as a failure.
  // The server is kept only for connection causes.
  const FetchFailure failure = DescribeFetchFailure(outcome);
  const bool connection = failure.cause == FailureCause::Unreachable ||
                          failure.cause == FailureCause::CertificateUntrusted || failure.cause == FailureCause::Proxy;
  const bool aboutFile = !connection && failure.cause != FailureCause::DiskFull;
  NoteFailure(failure.cause == FailureCause::None ? FailureCause::Other : failure.cause, failure.detail,
              aboutFile ? file : std::string(), connection ? outcome.server : std::string());
}

// For example, three Unreachable failures and nothing else give true; one more DiskFull gives
// false.
bool CDownloadContext::FailedOnlyForNetwork() const {
  std::lock_guard<std::mutex> hold(m_failureLock);
  return m_networkFailures > 0 && m_otherFailures == 0;
}

void CDownloadContext::ClearFailures() {
  std::lock_guard<std::mutex> hold(m_failureLock);
  m_failure = RunFailure();
  m_networkFailures = 0;
  m_otherFailures = 0;
}

RunFailure CDownloadContext::Failure() const {
  std::lock_guard<std::mutex> hold(m_failureLock);
  RunFailure failure = m_failure;
  failure.logPath = m_logPath;
  // A transfer that failed at the proxy may have been told by a stage that
  // notes no cause of its own: the proxy is still what the player can fix.
  if (m_proxyFailed.load(std::memory_order_relaxed) &&
      FailureCauseRank(FailureCause::Proxy) > FailureCauseRank(failure.cause)) {
    failure.cause = FailureCause::Proxy;
    failure.detail = "the proxy refused or failed the connection";
    failure.server.clear();
  }
  return failure;
}

// The running segment is closed first, so elapsed time includes the run in progress. A second call
// before the next StartTimedRun adds nothing, because the start was taken to zero.
uint32_t CDownloadContext::GetElapsedSeconds() {
  std::lock_guard<std::mutex> hold(m_elapsedLock);
  EndTimedRunLocked();
  uint32_t sum = 0;
  for (uint64_t seconds : m_elapsedSegments) sum += static_cast<uint32_t>(seconds);
  return sum;
}

void CDownloadContext::ClearElapsed() {
  std::lock_guard<std::mutex> hold(m_elapsedLock);
  m_elapsedSegments.clear();
}

void CDownloadContext::StartTimedRun() {
  m_runStartTicks.store(platform::PerformanceCounter(), std::memory_order_relaxed);
}

void CDownloadContext::EndTimedRun() {
  std::lock_guard<std::mutex> hold(m_elapsedLock);
  EndTimedRunLocked();
}

// Each segment is stored as whole seconds, and the fraction is dropped. For example, 25,000,000
// ticks at a frequency of 10,000,000 add 2.
void CDownloadContext::EndTimedRunLocked() {
  // Taken, not read: of two threads closing the same run, one counts it.
  const int64_t start = m_runStartTicks.exchange(0, std::memory_order_relaxed);
  if (m_perfFrequency == 0 || start == 0) return;
  const uint64_t elapsed = static_cast<uint64_t>(platform::PerformanceCounter() - start);
  m_elapsedSegments.push_back(elapsed / static_cast<uint64_t>(m_perfFrequency));
}

void CDownloadContext::ResetCounters() {
  m_currentKB.store(0, std::memory_order_relaxed);
  {
    // The completed and present figures live under m_lock because AddCompletedKB and AddPresentKB
    // update them from workers.
    std::lock_guard<std::mutex> hold(m_lock);
    m_completedKB = 0;
    m_presentKB = 0;
  }
  m_totalKB.store(0, std::memory_order_relaxed);
  m_progress.store(0, std::memory_order_relaxed);
  m_fileCount.store(0, std::memory_order_relaxed);
  m_currentIndex.store(0, std::memory_order_relaxed);
  m_filesDone.store(0, std::memory_order_relaxed);
  SetNetworkWait(0, 0);
  std::lock_guard<std::mutex> hold(m_textLock);
  m_currentName.clear();
  m_speedSamples.clear();
  m_estimator.Reset();
}

// The count is dropped to 0 before the arrays are replaced. The bound checks in UpdateWorkerSlot,
// ResetWorkerSlot and OnItemProgress then skip every slot until the new arrays are ready and n is
// published. A negative n leaves no slot usable.
void CDownloadContext::AllocateWorkerSlots(int32_t n) {
  m_workerCount.store(0, std::memory_order_relaxed);
  const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  m_workerSpeed.reset(new std::atomic<float>[count]());
  m_workerBytes.reset(new std::atomic<double>[count]());
  m_workerReceived.reset(new std::atomic<double>[count]());
  m_workerSampleTime.reset(new std::atomic<float>[count]());
  m_workerProgress.reset(new std::atomic<float>[count]());
  for (size_t i = 0; i < count; ++i) {
    m_workerSpeed[i] = 0;
    m_workerBytes[i] = 0;
    m_workerReceived[i] = 0;
    m_workerSampleTime[i] = 0;
    m_workerProgress[i] = 0;
  }
  m_workerCount.store(n, std::memory_order_relaxed);
}

void CDownloadContext::ResetWorkerSlot(int32_t i) {
  if (i < 0 || i >= m_workerCount.load(std::memory_order_relaxed)) return;
  m_workerSpeed[i].store(0, std::memory_order_relaxed);
  m_workerBytes[i].store(0, std::memory_order_relaxed);
  m_workerReceived[i].store(0, std::memory_order_relaxed);
  m_workerSampleTime[i].store(0, std::memory_order_relaxed);
  m_workerProgress[i].store(0, std::memory_order_relaxed);
}

void CDownloadContext::AddCompletedKB(double kb) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_completedKB += kb;
}

// Bytes already on disk count toward the amount done but are also kept apart in m_presentKB.
// OnItemProgress subtracts them, so the time-left estimate reflects only bytes that arrived over
// the network.
void CDownloadContext::AddPresentKB(double kb) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_completedKB += kb;
  m_presentKB += kb;
}

// The amount done is completed KB plus every worker's bytes so far. For example, 1000 KB completed
// (600 of them present) and 204800 bytes received by workers make 1200 KB done. Of that, 600 KB
// (614400 bytes) is fed to the estimator as arrived.
void CDownloadContext::OnItemProgress(const std::string& name, uint32_t index, CDownloadContext* context) {
  context->SetCurrentName(name);
  context->m_currentIndex.store(index, std::memory_order_relaxed);
  double kb;
  double presentKB;
  {
    std::lock_guard<std::mutex> hold(context->m_lock);
    kb = context->m_completedKB;
    presentKB = context->m_presentKB;
  }
  float speedSum = 0;
  const int32_t workers = context->m_workerCount.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < workers; ++i) {
    speedSum += context->m_workerSpeed[i].load(std::memory_order_relaxed);
    // Every report, not only the half-second speed samples: the amount done
    // grows evenly, so the speed taken from it does not saw.
    kb += context->m_workerReceived[i].load(std::memory_order_relaxed) / 1024;
  }
  // Bytes a transfer received and then gave up leave its slot; what was
  // shown of them is not taken back: the amount and the share only grow
  // within a stage, the attempt that resumes filling in behind them.
  kb = std::max(kb, context->m_currentKB.load(std::memory_order_relaxed));
  context->m_currentKB.store(kb, std::memory_order_relaxed);
  const float share = static_cast<float>(kb / context->m_totalKB.load(std::memory_order_relaxed));
  // The share never falls back, matching the amount above, even if the total grows.
  context->m_progress.store(std::max(share, context->m_progress.load(std::memory_order_relaxed)),
                            std::memory_order_relaxed);
  const double arrivedKB = kb - presentKB;
  std::lock_guard<std::mutex> hold(context->m_textLock);
  context->m_estimator.Add(platform::TickCount64(), static_cast<uint64_t>(arrivedKB > 0 ? arrivedKB * 1024 : 0));
  if (context->m_speedSamples.size() > 4) context->m_speedSamples.erase(context->m_speedSamples.begin());
  context->m_speedSamples.push_back(speedSum);
}

// Speed is sampled at most every half second from a per-slot baseline; the first report on a
// zeroed slot becomes that baseline. For example, 100000 bytes at 10.0 s and 150000 at 10.8 s give
// 62500 bytes per second. A count that went backwards gives 0.
void CDownloadContext::UpdateWorkerSlot(int32_t i, double totalBytes, double bytesSoFar) {
  if (i < 0 || i >= m_workerCount.load(std::memory_order_relaxed)) return;
  m_workerProgress[i].store(static_cast<float>(bytesSoFar / totalBytes), std::memory_order_relaxed);
  m_workerReceived[i].store(bytesSoFar, std::memory_order_relaxed);
  const float now = static_cast<float>(static_cast<uint32_t>(platform::TickCount64())) * 0.001f;
  if (m_workerBytes[i].load(std::memory_order_relaxed) == 0) {
    m_workerBytes[i].store(bytesSoFar, std::memory_order_relaxed);
    m_workerSampleTime[i].store(now, std::memory_order_relaxed);
  }
  const float dt = now - m_workerSampleTime[i].load(std::memory_order_relaxed);
  if (dt > 0.5f) {
    float delta = static_cast<float>(bytesSoFar - m_workerBytes[i].load(std::memory_order_relaxed));
    if (!(delta > 0)) delta = 0;
    m_workerSpeed[i].store(delta / dt, std::memory_order_relaxed);
    m_workerBytes[i].store(bytesSoFar, std::memory_order_relaxed);
    m_workerSampleTime[i].store(now, std::memory_order_relaxed);
  }
}

void CDownloadContext::SetStateFile(const std::string& iniPath) { m_stateFile.SetPath(iniPath); }

// The file count shown in progress follows the list whenever it is set.
void CDownloadContext::SetFileList(std::vector<FileInfo> files) {
  m_files = std::move(files);
  SetFileCount(static_cast<uint32_t>(m_files.size()));
}

void CDownloadContext::SetCurrentName(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_textLock);
  if (m_currentName != name) m_currentName = name;
}

// Clearing the guards and m_sdkReady makes the next PrepareRun build the guard again. The worker
// count is zeroed before the slot arrays are freed, so bound-checked readers see no slots first.
void CDownloadContext::ReleaseContext() {
  if (IsLogOpen()) CloseLog();
  m_sdkGuards.clear();
  m_sdkReady = false;
  m_files.clear();
  m_workerCount.store(0, std::memory_order_relaxed);
  m_workerSpeed.reset();
  m_workerBytes.reset();
  m_workerReceived.reset();
  m_workerSampleTime.reset();
  m_workerProgress.reset();
  std::lock_guard<std::mutex> hold(m_textLock);
  m_speedSamples.clear();
  m_estimator.Reset();
}

}  // namespace VodoZorezire
