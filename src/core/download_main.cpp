#include "core/download_main.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/download_context.h"
#include "core/file_download_pool.h"
#include "core/file_list.h"
#include "core/list_names.h"
#include "core/seed_file.h"
#include "core/package_mode.h"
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

constexpr int kWorkFileAttempts = 3;
constexpr unsigned kRetryPauseMs = 1000;
constexpr unsigned kStopPollMs = 50;

// The seed and the list: a transfer error or a server's passing refusal
// (5xx, 429) gets another attempt a second later, up to three in all; any
// other answer is final. Neither draws from the player's speed cap, and the
// time limit ends a transfer only while nothing arrives, so a large list on
// a slow line still comes. With several servers each attempt tries them in
// turn: one that fails, or lacks the file, hands over to the next at once.
bool FetchWorkFile(CDownloadContext* context, const std::vector<std::string>& urls, const std::string& path,
                   int32_t timeout) {
  FetchRequest request;
  request.context = context;
  request.target = path;
  request.timeout = timeout;
  request.limits.paced = false;
  request.limits.timeoutOnStallOnly = true;
  for (int attempt = 1;; ++attempt) {
    bool transient = false;
    for (size_t server = 0; server < urls.size(); ++server) {
      FetchOutcome outcome;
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
    if (attempt >= kWorkFileAttempts || !transient) return false;
    for (unsigned waited = 0; waited < kRetryPauseMs; waited += kStopPollMs) {
      if (context->IsStopRequested()) return false;
      platform::SleepMs(kStopPollMs);
    }
  }
}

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

// The files the list names, fetched by the pool; the work files go once
// every file is in place, else they stay for the next run.
unsigned DownloadListedFiles(CDownloadContext* context, const std::vector<std::string>& workFiles) {
  context->SetStateFile(context->DlDir() + "/download.ini");
  context->SetState(DOWNLOAD_STATE_DOWNLOADING);
  WriteLog(LogLevel::Info, "Start downloading all files...\n");
  if (context->Files().empty()) return NoFilesNeeded(context);
  SetAsideFilesInFolderPlaces(context);
  // The servers' scores of the last run: the workers start on the one that
  // did best.
  const std::string scorePath = context->DlDir() + "/servers.dat";
  context->Servers().Load(scorePath);
  CFileDownloadWinThreadPool pool;
  pool.SetMaxThreadCount();
  pool.SetMaxTryCount();
  pool.SetContext(context);
  pool.Run();
  if (context->Servers().Count() > 1 && !context->Servers().Save(scorePath))
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to save the servers' scores to %s\n", scorePath.c_str());
  if (context->IsStopRequested()) return Stopped(context);
  if (pool.AllFilesDownloaded()) {
    context->SetState(DOWNLOAD_STATE_SUCCEEDED);
    WriteLog(LogLevel::Info, "All files are downloaded successfully!!!\n");
    for (const std::string& path : workFiles) platform::DeleteFileAt(path);
  } else {
    context->SetState(DOWNLOAD_STATE_FAILED);
    context->SetError(DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
    WriteLog(LogLevel::Error, "Failed to download all files!!!\n");
  }
  return EndSequence(context);
}

// A stage's end of the run: empty while the run goes on, else the main
// thread's result.
using StageEnd = std::optional<unsigned>;

// The seed file, fetched into the work folder and read: the list's name,
// size and MD5, and where the files are.
StageEnd ObtainSeed(CDownloadContext* context, const std::string& seedPath, FileInfo& listInfo) {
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
  if (!ParseSeedFile(seedPath, listInfo, resourceUrls))
    return Fail(context, DOWNLOAD_ERROR_SEED_PARSE_FAILED, "DOWNLOAD FAILED::Failed to parse seed file!\n");
  context->SetResourceUrls(resourceUrls);
  WriteLog(LogLevel::Info, "Parsing seed file is done!\n");
  return std::nullopt;
}

// The list the seed file vouches for: fetched, checked against the seed,
// extracted and parsed; the context takes it and its total size.
StageEnd ObtainFileList(CDownloadContext* context, const FileInfo& listInfo, const std::string& listPath,
                        const std::string& plainPath) {
  context->SetState(DOWNLOAD_STATE_FETCHING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start downloading all-file-list file...\n");
  std::vector<std::string> listUrls;
  for (const std::string& seedUrl : context->SeedUrls()) listUrls.push_back(FileListUrl(seedUrl, listInfo.name));
  WriteLog(LogLevel::Info, "All-file-list File URL: %s\n", listUrls.empty() ? "" : listUrls.front().c_str());
  WriteLog(LogLevel::Info, "Local All-file-list File Path: %s\n", listPath.c_str());
  if (!FetchWorkFile(context, listUrls, listPath, 25)) {
    if (context->IsStopRequested()) return Stopped(context);
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED,
                "DOWNLOAD FAILED::Failed to download all-file-list file!\n");
  }
  // The list names every file with the MD5 it is checked against: only the
  // list the seed file vouches for is used, never a stale or cut one.
  if (!FileListMatchesSeed(listPath, listInfo))
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED,
                "DOWNLOAD FAILED::Failed to download all-file-list file!\n");

  WriteLog(LogLevel::Info, "Downloading all-file-list file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_EXTRACTING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start extracting all-file-list file...\n");
  if (!InflateFileList(listPath, plainPath))
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_EXTRACT_FAILED,
                "DOWNLOAD FAILED::Failed to extract all-file-list file!\n");

  WriteLog(LogLevel::Info, "Extracting all-file-list file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_PARSING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start parsing all-file-list file...\n");
  std::vector<FileInfo> files;
  if (!ParseFileList(plainPath, files))
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_PARSE_FAILED,
                "DOWNLOAD FAILED::Failed to parse all-file-list file!\n");
  context->SetFileList(std::move(files));

  WriteLog(LogLevel::Info, "Parsing all-file-list file is done!\n");
  double totalKB = 0;
  for (const FileInfo& file : context->Files()) totalKB += static_cast<double>(file.size) / 1024;
  context->SetTotalKB(totalKB);
  return std::nullopt;
}

unsigned PerFilePipeline(CDownloadContext* context) {
  if (context->IsStopRequested()) return Stopped(context);
  const std::string seedPath = context->DlDir() + "/seed.data";
  const std::string listPath = context->DlDir() + "/allfilelist.data";
  const std::string plainPath = context->DlDir() + "/allfile.list";
  FileInfo listInfo;
  if (const StageEnd end = ObtainSeed(context, seedPath, listInfo)) return *end;
  if (context->IsStopRequested()) return Stopped(context);
  if (const StageEnd end = ObtainFileList(context, listInfo, listPath, plainPath)) return *end;
  if (context->IsStopRequested()) return Stopped(context);
  return DownloadListedFiles(context, {seedPath, listPath, plainPath});
}

unsigned PackagePipeline(CDownloadContext* context) {
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_SPLITTING_SUBTASKS);
  WriteLog(LogLevel::Info, "Start generating subfile tasks...\n");
  SubfilePlan plan;
  const bool planned = PlanSubfiles(*context, plan);
  if (plan.size >= 0) context->SetTotalKB(plan.size / 1024);
  if (!planned)
    return Fail(context, DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED, "DOWNLOAD FAILED::Failed to generate subfiles!\n");
  std::vector<SubfileTask>& tasks = plan.tasks;
  context->SetFileCount(static_cast<uint32_t>(tasks.size()));

  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_DOWNLOADING);
  WriteLog(LogLevel::Info, "Start downloading package zip...\n");
  if (tasks.empty()) return NoFilesNeeded(context);
  context->AllocateWorkerSlots(5);
  const bool allDone = RunRangeDownloadPool(context, tasks, plan.server);
  if (context->IsStopRequested()) return Stopped(context);
  if (allDone) {
    context->SetState(DOWNLOAD_STATE_MERGING);
    WriteLog(LogLevel::Info, "Start merging subfiles...\n");
    if (!MergeSubfiles(context, tasks))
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
    case PACKAGE_TYPE_PER_FILE:
      return PerFilePipeline(context);
    case PACKAGE_TYPE_PACKAGE:
      return PackagePipeline(context);
    default:
      return EndSequence(context);
  }
}

}  // namespace VodoZorezire
