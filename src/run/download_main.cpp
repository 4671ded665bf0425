// The download main thread: the seed, the list and its trust, then the pool
// that brings the files, to the run's end.
#include "run/download_main.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "run/download_context.h"
#include "run/file_download_pool.h"
#include "release/file_list.h"
#include "run/install_verifier.h"
#include "release/list_names.h"
#include "release/seed_file.h"
#include "run/network_wait.h"
#include "run/package_mode.h"
#include "release/release_trust.h"
#include "run/update_plan.h"
#include "net/fetch.h"
#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// A stop noticed at a check point: the pause routine closes the log.
unsigned Stopped(CDownloadContext* context) {
  context->EndTimedRun();
  return 1;
}

unsigned Fail(CDownloadContext* context, uint32_t error, const char* line) {
  context->SetState(DOWNLOAD_STATE_FAILED);
  context->SetError(error);
  context->EndTimedRun();
  WriteLog(LogLevel::Error, "%s", line);
  CloseLog();
  return 0;
}

// The last segment of a URL: the file a player would look for on the server.
std::string NameInUrl(const std::string& url) {
  const size_t slash = url.find_last_of('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

constexpr int kWorkFileAttempts = 3;
constexpr unsigned kRetryPauseMs = 1000;
constexpr unsigned kStopPollMs = 50;

// The seed and the list: a transfer error or a server's passing refusal
// (5xx, 429) gets another attempt a second later, up to three in all; any
// other answer is final. Neither draws from the player's speed cap, and the
// time limit ends a transfer only while nothing arrives, so a large list on
// a slow line still comes. With several servers each attempt tries them in
// turn: one that fails, or lacks the file, hands over to the next at once.
// maxBytes (-1: any number) cuts off a server that sends more than the file
// can hold; *last tells what became of the last server's last attempt.
bool FetchWorkFile(CDownloadContext* context, const std::vector<std::string>& urls, const std::string& path,
                   int32_t timeout, int64_t maxBytes = -1, FetchOutcome* last = nullptr) {
  FetchRequest request;
  request.context = context;
  request.target = path;
  request.timeout = timeout;
  request.limits.paced = false;
  request.limits.timeoutOnStallOnly = true;
  request.limits.resourceSize = maxBytes;
  std::vector<FetchOutcome> outcomes(urls.size());
  for (int attempt = 1;; ++attempt) {
    bool transient = false;
    for (size_t server = 0; server < urls.size(); ++server) {
      FetchOutcome& outcome = outcomes[server];
      outcome = FetchOutcome();
      request.url = urls[server];
      request.outcome = &outcome;
      if (FetchURLWithTimeout(request)) {
        if (server > 0) WriteLog(LogLevel::Info, "FETCH MIRROR::%s came from %s\n", path.c_str(), urls[server].c_str());
        return true;
      }
      if (context->IsStopRequested()) return false;
      WriteLog(LogLevel::Error,
               "FETCH RETRY::Download %s failed (response code %d, transfer code %d). Try count: %d.\n",
               urls[server].c_str(), static_cast<int>(outcome.httpStatus), outcome.transferCode, attempt);
      transient = transient || outcome.Transient();
    }
    if (attempt >= kWorkFileAttempts || !transient) {
      for (size_t server = 0; server < urls.size(); ++server)
        context->NoteFetchFailure(outcomes[server], NameInUrl(urls[server]));
      if (last && !outcomes.empty()) *last = outcomes.back();
      return false;
    }
    for (unsigned waited = 0; waited < kRetryPauseMs; waited += kStopPollMs) {
      if (context->IsStopRequested()) return false;
      platform::SleepMs(kStopPollMs);
    }
  }
}

constexpr const char* kDamaged = "the file arrived damaged";

constexpr const char* kSetAsideSuffix = ".replaced";
constexpr int kMaxSetAsideNames = 100;

// A free name beside path that says why the file went there: path.replaced,
// else path.replaced.2 and on; none that the list names. Empty when none
// is free.
std::string SetAsideName(const std::string& path, const std::string& folder,
                         const std::unordered_set<std::string>& listed) {
  for (int n = 1; n <= kMaxSetAsideNames; ++n) {
    const std::string suffix = n == 1 ? kSetAsideSuffix : kSetAsideSuffix + ("." + std::to_string(n));
    if (listed.count(ListNameKey(folder + suffix)) || platform::PathExists(path + suffix)) continue;
    return path + suffix;
  }
  return std::string();
}

// A file that is no folder stands where a listed file needs its folder: a
// file of the last release that became a folder in this one. The list no
// longer names it, yet it may be the player's own, so it is renamed aside,
// never deleted. A file the list still names at that place is left to the
// pool, which refuses the clash.
void SetAsideOne(const std::string& folder, const std::string& targetDir,
                 const std::unordered_set<std::string>& listed) {
  if (listed.count(ListNameKey(folder))) return;
  const std::string path = targetDir + platform::NativeSeparator() + folder;
  if (!platform::PathExists(path) || platform::IsDirectory(path)) return;
  const std::string aside = SetAsideName(path, folder, listed);
  if (!aside.empty() && platform::MoveReplace(path, aside, true)) {
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::%s is a file where the list needs a folder; renamed it to %s\n",
             path.c_str(), aside.c_str());
    return;
  }
  WriteLog(LogLevel::Error,
           "DOWNLOAD FILE ERROR::%s is a file where the list needs a folder, and could not be renamed!\n",
           path.c_str());
}

void SetAsideFilesInFolderPlaces(CDownloadContext* context) {
  std::unordered_set<std::string> listed;
  for (const FileInfo& file : context->Files()) listed.insert(ListNameKey(file.name));
  // Files share their folders: each distinct parent is walked once.
  std::unordered_set<std::string> parents;
  std::unordered_set<std::string> folders;
  for (const FileInfo& file : context->Files()) {
    const size_t last = file.name.find_last_of("/\\");
    if (last == std::string::npos || !IsSafeListName(file.name)) continue;
    if (!parents.insert(file.name.substr(0, last)).second) continue;
    for (size_t end = file.name.find_first_of("/\\"); end <= last; end = file.name.find_first_of("/\\", end + 1)) {
      const std::string folder = file.name.substr(0, end);
      if (folder.empty() || !folders.insert(ListNameKey(folder)).second) continue;
      SetAsideOne(folder, context->TargetDir(), listed);
    }
  }
}

unsigned EndSequence(CDownloadContext* context) {
  context->EndTimedRun();
  WriteLog(LogLevel::Info, "Download Main Thread End ...\n");
  CloseLog();
  context->ResetCounters();
  return 1;
}

unsigned NoFilesNeeded(CDownloadContext* context) {
  context->SetState(DOWNLOAD_STATE_FAILED);
  context->SetError(DOWNLOAD_ERROR_NO_FILES_NEEDED);
  WriteLog(LogLevel::Info, "No files need downloading!\n");
  return EndSequence(context);
}

// What one pool over the context's list ended with.
struct PoolOutcome {
  bool allDone = false;
  bool refusedByDigest = false;  // a file never matched the list's digest
  std::vector<FileInfo> abandoned;
};

// The servers' scores of the last run: the workers start on the one that
// did best.
// only, when given, are the files this pool fetches (else the whole list).
PoolOutcome RunFilePool(CDownloadContext* context, const std::vector<FileInfo>* only = nullptr) {
  const std::string scorePath = context->DlDir() + "/servers.dat";
  context->Servers().Load(scorePath);
  CFileDownloadWinThreadPool pool;
  pool.SetMaxThreadCount();
  pool.SetMaxTryCount();
  pool.SetContext(context);
  if (only) pool.SetFiles(*only);
  pool.Run();
  if (context->Servers().Count() > 1 && !context->Servers().Save(scorePath))
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to save the servers' scores to %s\n", scorePath.c_str());
  return {pool.AllFilesDownloaded(), pool.AnyRefusedByDigest(), pool.AbandonedFiles()};
}

// A repair reads what it fetched once more; a file that reads back wrong is
// fetched again, once.
bool ReadBackRepair(CDownloadContext* context) {
  const std::vector<FileInfo> fetched = context->Files();
  const bool good = ReadBackFetched(context, fetched, [context](const std::vector<FileInfo>& again) {
    context->SetFileList(again);
    return RunFilePool(context).allDone && !context->IsStopRequested();
  });
  context->Report().repaired = good;
  if (good) ForgetVerifyProgress(context);
  return good;
}

// The folder's installed release, after a run of a signed release put every
// file in place: no older release is taken over it from now on.
void RecordRelease(CDownloadContext* context) {
  const uint64_t release = context->VerifiedRelease();
  if (release == 0) return;
  if (RecordInstalledRelease(context->DlDir(), release))
    WriteLog(LogLevel::Info, "RELEASE INFO::Release %llu is installed\n", static_cast<unsigned long long>(release));
  else
    WriteLog(LogLevel::Error, "RELEASE ERROR::Could not record the installed release %llu!\n",
             static_cast<unsigned long long>(release));
}

// The pool over the list; when every file it gave up on failed for the
// network, the run waits for a server to answer and fetches those files
// again, and so on, until one outage has lasted the run's wait limit. An
// outage ends once a try brings bytes.
PoolOutcome RunPoolThroughOutages(CDownloadContext* context) {
  PoolOutcome outcome = RunFilePool(context);
  uint64_t outageStart = 0;
  uint64_t receivedBefore = 0;
  while (!outcome.allDone && !context->IsStopRequested() && context->FailedOnlyForNetwork()) {
    if (outageStart == 0 || context->ReceivedBytes() > receivedBefore) outageStart = platform::TickCount64();
    receivedBefore = context->ReceivedBytes();
    if (outcome.abandoned.empty() || !WaitForNetwork(context, outageStart, outcome.abandoned.front().name)) break;
    context->ClearFailures();
    WriteLog(LogLevel::Info, "NETWORK WAIT::Fetching the %zu files left\n", outcome.abandoned.size());
    const bool refused = outcome.refusedByDigest;
    outcome = RunFilePool(context, &outcome.abandoned);
    outcome.refusedByDigest = outcome.refusedByDigest || refused;
  }
  return outcome;
}

// The files the list names, fetched by the pool; the work files go once
// every file is in place, else they stay for the next run.
unsigned DownloadListedFiles(CDownloadContext* context, const std::vector<std::string>& workFiles) {
  context->SetStateFile(context->DlDir() + "/download.ini");
  context->SetState(DOWNLOAD_STATE_DOWNLOADING);
  WriteLog(LogLevel::Info, "Start downloading all files...\n");
  if (context->Files().empty()) return NoFilesNeeded(context);
  SetAsideFilesInFolderPlaces(context);
  const PoolOutcome outcome = RunPoolThroughOutages(context);
  if (context->IsStopRequested()) return Stopped(context);
  const bool repaired = outcome.allDone && (!context->ReplacesListedFiles() || ReadBackRepair(context));
  if (context->IsStopRequested()) return Stopped(context);
  if (repaired) {
    RecordRelease(context);
    context->SetState(DOWNLOAD_STATE_SUCCEEDED);
    WriteLog(LogLevel::Info, "All files are downloaded successfully!!!\n");
    for (const std::string& path : workFiles) platform::DeleteFileAt(path);
  } else {
    context->SetState(DOWNLOAD_STATE_FAILED);
    // A signed list vouches for every byte: a file that never matched it is
    // a server handing out other files, not a failed line.
    const bool refused = context->VerifiedRelease() != 0 && outcome.refusedByDigest;
    context->SetError(refused ? DOWNLOAD_ERROR_FILE_CONTENT_REFUSED : DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
    WriteLog(LogLevel::Error, refused ? "Failed to download all files: a file does not match the signed list!!!\n"
                                      : "Failed to download all files!!!\n");
  }
  return EndSequence(context);
}

// A verify or a repair that has nothing to fetch ends here.
unsigned EndCheck(CDownloadContext* context, const std::vector<std::string>& workFiles) {
  ForgetVerifyProgress(context);
  context->SetState(DOWNLOAD_STATE_SUCCEEDED);
  for (const std::string& path : workFiles) platform::DeleteFileAt(path);
  return EndSequence(context);
}

// A verify reads the installed files against the list and ends; a repair
// then fetches only what was found wrong, as a run of those files.
unsigned VerifyAndRepair(CDownloadContext* context, const FileInfo& listInfo,
                         const std::vector<std::string>& workFiles) {
  if (!VerifyInstallation(context, listInfo.md5)) return Stopped(context);
  const VerifyReport& report = context->Report();
  if (context->RunKind() == RUN_KIND_REPAIR) {
    context->SetStateFile(context->DlDir() + "/download.ini");
    MarkVerifiedIntact(context);
  }
  if (context->RunKind() == RUN_KIND_VERIFY || report.wrong.empty()) return EndCheck(context, workFiles);
  std::vector<FileInfo> repair = RepairList(context);
  if (repair.empty()) {
    // Archives to unpack and nothing to fetch: the unpacking after the
    // repair installs them.
    context->Report().repaired = true;
    return EndCheck(context, workFiles);
  }
  context->ResetCounters();
  double totalKB = 0;
  for (const FileInfo& file : repair) totalKB += static_cast<double>(file.size) / 1024;
  context->SetFileList(std::move(repair));
  context->SetTotalKB(totalKB);
  return DownloadListedFiles(context, workFiles);
}

// An update check ends with the plan of what an update writes and fetches:
// the release just read against what stands in the folder and its record.
unsigned CheckForUpdate(CDownloadContext* context, const std::vector<std::string>& workFiles) {
  CDownloadStateFile record;
  record.SetPath(context->DlDir() + "/download.ini");
  context->SetUpdatePlan(PlanUpdate(context->Files(), context->TargetDir(), &record));
  const UpdatePlan& plan = context->UpdatePlanned();
  WriteLog(LogLevel::Info,
           "UPDATE CHECK::%zu of %llu files to write, %llu bytes to fetch, %llu bytes of free space needed\n",
           plan.files.size(), static_cast<unsigned long long>(plan.listedFiles),
           static_cast<unsigned long long>(plan.fetchBytes), static_cast<unsigned long long>(plan.SpaceNeeded()));
  for (const PlannedFile& file : plan.files)
    WriteLog(LogLevel::Info, "UPDATE CHECK::%s: %llu bytes to fetch\n", file.name.c_str(),
             static_cast<unsigned long long>(file.fetchBytes));
  for (const std::string& path : workFiles) platform::DeleteFileAt(path);
  context->KeepCheckedRelease();
  context->SetState(DOWNLOAD_STATE_SUCCEEDED);
  return EndSequence(context);
}

// A stage's end of the run: empty while the run goes on, else the main
// thread's result.
using StageEnd = std::optional<unsigned>;

// The seed file, fetched into the work folder and read: the list's name,
// size and MD5, and where the files are.
StageEnd ObtainSeed(CDownloadContext* context, const std::string& seedPath, FileInfo& listInfo,
                    std::string& signatureName) {
  context->SetState(DOWNLOAD_STATE_FETCHING_SEED);
  WriteLog(LogLevel::Info, "Start downloading seed file...\n");
  const std::string url = context->SeedUrl();
  WriteLog(LogLevel::Info, "Seed File URL: %s\n", url.c_str());
  WriteLog(LogLevel::Info, "Local Seed File Path: %s\n", seedPath.c_str());
  if (!FetchWorkFile(context, context->SeedUrls(), seedPath, 10)) {
    // A pause cuts the fetch short; that is no failure of the run.
    if (context->IsStopRequested()) return Stopped(context);
    return Fail(context, DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED, "DOWNLOAD FAILED::Failed to download seed file!\n");
  }

  WriteLog(LogLevel::Info, "Downloading seed file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_PARSING_SEED);
  WriteLog(LogLevel::Info, "Start parsing seed file...\n");
  std::vector<std::string> resourceUrls;
  if (!ParseSeedFile(seedPath, listInfo, resourceUrls)) {
    context->NoteFailure(FailureCause::Damaged, kDamaged, NameInUrl(url));
    return Fail(context, DOWNLOAD_ERROR_SEED_PARSE_FAILED, "DOWNLOAD FAILED::Failed to parse seed file!\n");
  }
  context->SetResourceUrls(resourceUrls);
  signatureName = SeedSignatureName(seedPath);
  WriteLog(LogLevel::Info, "Parsing seed file is done!\n");
  return std::nullopt;
}

// Where the release's signature is kept in the work folder, beside the list.
constexpr const char* kSignatureWorkFile = "/allfilelist.data.minisig";

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

unsigned Refused(CDownloadContext* context, ReleaseVerdict verdict, const std::string& detail) {
  WriteLog(LogLevel::Error, "RELEASE ERROR::%s\n", detail.c_str());
  switch (verdict) {
    case ReleaseVerdict::Missing:
      return Fail(context, DOWNLOAD_ERROR_SIGNATURE_MISSING, "DOWNLOAD FAILED::The release is not signed!\n");
    case ReleaseVerdict::UnknownKey:
      return Fail(context, DOWNLOAD_ERROR_SIGNATURE_UNKNOWN_KEY,
                  "DOWNLOAD FAILED::The release is signed by an unknown key!\n");
    case ReleaseVerdict::Downgrade:
      return Fail(context, DOWNLOAD_ERROR_RELEASE_DOWNGRADE,
                  "DOWNLOAD FAILED::The release is older than the installed one!\n");
    case ReleaseVerdict::Expired:
      return Fail(context, DOWNLOAD_ERROR_RELEASE_EXPIRED, "DOWNLOAD FAILED::The release has expired!\n");
    default:
      return Fail(context, DOWNLOAD_ERROR_SIGNATURE_INVALID, "DOWNLOAD FAILED::The release's signature is invalid!\n");
  }
}

std::vector<MinisignPublicKey> ParsedKeys(const std::vector<std::string>& texts) {
  std::vector<MinisignPublicKey> keys;
  for (const std::string& text : texts) {
    MinisignPublicKey key;
    std::string problem;
    if (ParsePublicKey(text, key, &problem))
      keys.push_back(key);
    else
      WriteLog(LogLevel::Error, "RELEASE ERROR::A release key is not usable: %s\n", problem.c_str());
  }
  return keys;
}

// The signature file the seed names, fetched beside the list. False when it
// could not be had; signature then stays empty.
bool FetchSignature(CDownloadContext* context, const std::string& name, std::string& signature) {
  std::vector<std::string> urls;
  for (const std::string& seedUrl : context->SeedUrls()) urls.push_back(FileListUrl(seedUrl, name));
  const std::string path = context->DlDir() + kSignatureWorkFile;
  WriteLog(LogLevel::Info, "Release signature URL: %s\n", urls.empty() ? "" : urls.front().c_str());
  if (!FetchWorkFile(context, urls, path, 10, kMaxSignatureBytes)) return false;
  signature = ReadWholeFile(path);
  return true;
}

// The list's bytes against the trusted keys, before anything reads them.
// A program without a key takes any list, and says so.
StageEnd CheckListSignature(CDownloadContext* context, const std::string& listPath, const std::string& signatureName) {
  ReleasePolicy policy;
  policy.keys = ParsedKeys(context->ReleaseKeys());
  if (policy.keys.empty()) {
    WriteLog(LogLevel::Info, "RELEASE INFO::No release key is built in: the list's signature is not checked\n");
    return std::nullopt;
  }
  std::string signature;
  if (!signatureName.empty() && !FetchSignature(context, signatureName, signature)) {
    if (context->IsStopRequested()) return Stopped(context);
    return Refused(context, ReleaseVerdict::Missing, "the signature file " + signatureName + " could not be fetched");
  }
  policy.installedRelease = ReadInstalledRelease(context->DlDir());
  policy.allowDowngrade = context->AllowsDowngrade();
  policy.now = static_cast<int64_t>(std::time(nullptr));
  ReleaseTerms terms;
  std::string detail;
  const ReleaseVerdict verdict =
      CheckRelease(policy, ReadWholeFile(listPath), signatureName.empty() ? nullptr : &signature, &terms, &detail);
  if (verdict != ReleaseVerdict::Accepted) return Refused(context, verdict, detail);
  WriteLog(LogLevel::Info, "RELEASE INFO::%s\n", detail.c_str());
  context->SetVerifiedRelease(terms.release);
  return std::nullopt;
}

// The run's total: the listed files' size.
void CountListedFiles(CDownloadContext* context) {
  double totalKB = 0;
  for (const FileInfo& file : context->Files()) totalKB += static_cast<double>(file.size) / 1024;
  context->SetTotalKB(totalKB);
}

// The list the seed file vouches for: fetched, checked against the seed,
// extracted and parsed; the context takes it and its total size.
StageEnd ObtainFileList(CDownloadContext* context, const FileInfo& listInfo, const std::string& signatureName,
                        const std::string& listPath, const std::string& plainPath) {
  context->SetState(DOWNLOAD_STATE_FETCHING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start downloading all-file-list file...\n");
  std::vector<std::string> listUrls;
  for (const std::string& seedUrl : context->SeedUrls()) listUrls.push_back(FileListUrl(seedUrl, listInfo.name));
  WriteLog(LogLevel::Info, "All-file-list File URL: %s\n", listUrls.empty() ? "" : listUrls.front().c_str());
  WriteLog(LogLevel::Info, "Local All-file-list File Path: %s\n", listPath.c_str());
  // No more than the seed gives for it, and never more than a list can be:
  // a server that sends without end fills neither the disk nor, as the
  // signature is checked, the memory.
  const uint64_t most = listInfo.size > 0 ? std::min(listInfo.size, kMaxInflatedListBytes) : kMaxInflatedListBytes;
  const int64_t maxBytes = static_cast<int64_t>(most);
  FetchOutcome outcome;
  if (!FetchWorkFile(context, listUrls, listPath, 25, maxBytes, &outcome)) {
    if (context->IsStopRequested()) return Stopped(context);
    if (outcome.result == FetchResult::TooLong)
      return Fail(context, DOWNLOAD_ERROR_FILE_LIST_TOO_LONG,
                  "DOWNLOAD FAILED::All-file-list file is longer than the seed file says!\n");
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED,
                "DOWNLOAD FAILED::Failed to download all-file-list file!\n");
  }
  // The signature first: nothing of a list that is not the maker's is read.
  if (const StageEnd end = CheckListSignature(context, listPath, signatureName)) return *end;
  // The list names every file with the MD5 it is checked against: only the
  // list the seed file vouches for is used, never a stale or cut one.
  if (!FileListMatchesSeed(listPath, listInfo)) {
    context->NoteFailure(FailureCause::Damaged, kDamaged, listInfo.name);
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED,
                "DOWNLOAD FAILED::Failed to download all-file-list file!\n");
  }

  WriteLog(LogLevel::Info, "Downloading all-file-list file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_EXTRACTING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start extracting all-file-list file...\n");
  if (!InflateFileList(listPath, plainPath)) {
    context->NoteFailure(FailureCause::Damaged, kDamaged, listInfo.name);
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_EXTRACT_FAILED,
                "DOWNLOAD FAILED::Failed to extract all-file-list file!\n");
  }

  WriteLog(LogLevel::Info, "Extracting all-file-list file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_PARSING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start parsing all-file-list file...\n");
  std::vector<FileInfo> files;
  if (!ParseFileList(plainPath, files)) {
    context->NoteFailure(FailureCause::Damaged, kDamaged, listInfo.name);
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_PARSE_FAILED,
                "DOWNLOAD FAILED::Failed to parse all-file-list file!\n");
  }
  context->SetFileList(std::move(files));

  WriteLog(LogLevel::Info, "Parsing all-file-list file is done!\n");
  CountListedFiles(context);
  return std::nullopt;
}

// The release the update check just read and verified, taken over: its
// list, servers and release number are in the context already.
void TakeCheckedRelease(CDownloadContext* context) {
  WriteLog(LogLevel::Info, "RELEASE INFO::The release the update check read and verified (%zu files) is used\n",
           context->Files().size());
  context->SetFileCount(static_cast<uint32_t>(context->Files().size()));
  CountListedFiles(context);
}

// The seed, the list and its signature as the run keeps them while it works:
// gone once a run has every file in place.
std::vector<std::string> WorkFiles(const CDownloadContext* context) {
  return {context->DlDir() + "/seed.data", context->DlDir() + "/allfilelist.data", context->DlDir() + "/allfile.list",
          context->DlDir() + kSignatureWorkFile};
}

unsigned PerFilePipeline(CDownloadContext* context) {
  if (context->IsStopRequested()) return Stopped(context);
  const std::vector<std::string> workFiles = WorkFiles(context);
  const std::string& seedPath = workFiles[0];
  const std::string& listPath = workFiles[1];
  const std::string& plainPath = workFiles[2];
  if (context->TakesCheckedRelease()) {
    TakeCheckedRelease(context);
    return DownloadListedFiles(context, workFiles);
  }
  FileInfo listInfo;
  std::string signatureName;
  if (const StageEnd end = ObtainSeed(context, seedPath, listInfo, signatureName)) return *end;
  if (context->IsStopRequested()) return Stopped(context);
  if (const StageEnd end = ObtainFileList(context, listInfo, signatureName, listPath, plainPath)) return *end;
  if (context->IsStopRequested()) return Stopped(context);
  if (context->RunKind() == RUN_KIND_UPDATE_CHECK) return CheckForUpdate(context, workFiles);
  if (context->RunKind() != RUN_KIND_DOWNLOAD) return VerifyAndRepair(context, listInfo, workFiles);
  return DownloadListedFiles(context, workFiles);
}

unsigned PackagePipeline(CDownloadContext* context) {
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_SPLITTING_SUBTASKS);
  WriteLog(LogLevel::Info, "Start generating subfile tasks...\n");
  SubfilePlan plan;
  const bool planned = PlanSubfiles(*context, plan);
  if (plan.size >= 0) context->SetTotalKB(plan.size / 1024);
  if (!planned) {
    if (!plan.probe.Kept()) context->NoteFetchFailure(plan.probe, NameInUrl(context->SeedUrl()));
    return Fail(context, DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED, "DOWNLOAD FAILED::Failed to generate subfiles!\n");
  }
  std::vector<SubfileTask>& tasks = plan.tasks;
  context->SetFileCount(static_cast<uint32_t>(tasks.size()));

  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_DOWNLOADING);
  WriteLog(LogLevel::Info, "Start downloading package zip...\n");
  if (tasks.empty()) return NoFilesNeeded(context);
  context->AllocateWorkerSlots(5);
  const bool allDone = FetchPackage(context, plan);
  if (context->IsStopRequested()) return Stopped(context);
  if (allDone) {
    context->SetState(DOWNLOAD_STATE_MERGING);
    WriteLog(LogLevel::Info, "Start merging subfiles...\n");
    if (!FinishPackage(context, plan))
      return Fail(context, DOWNLOAD_ERROR_SUBFILE_MERGE_FAILED, "DOWNLOAD FAILED::Failed to merge subfiles!\n");
    context->SetState(DOWNLOAD_STATE_SUCCEEDED);
    WriteLog(LogLevel::Info, "All files are downloaded successfully!!!\n");
  } else {
    context->SetState(DOWNLOAD_STATE_FAILED);
    context->SetError(DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
    WriteLog(LogLevel::Error, "Failed to download all files!!!\n");
  }
  return EndSequence(context);
}

}  // namespace

unsigned DownloadMainThread(CDownloadContext* context) {
  WriteLog(LogLevel::Info, "Download Main Thread Start ...\n");
  context->StartTimedRun();
  WriteLog(LogLevel::Info, "Package Type: %d\n", static_cast<int>(context->PackageType()));
  switch (context->PackageType()) {
    case PACKAGE_TYPE_PER_FILE: {
      const unsigned result = PerFilePipeline(context);
      // A check that failed or was stopped leaves the folder as it found it:
      // an install that a run finished.
      if (context->RunKind() == RUN_KIND_UPDATE_CHECK)
        for (const std::string& path : WorkFiles(context)) platform::DeleteFileAt(path);
      return result;
    }
    case PACKAGE_TYPE_PACKAGE:
      return PackagePipeline(context);
    default:
      return EndSequence(context);
  }
}

}  // namespace VodoZorezire
