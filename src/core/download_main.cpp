#include "core/download_main.h"

#include "core/download_context.h"
#include "core/file_download_pool.h"
#include "core/file_list.h"
#include "core/seed_file.h"
#include "core/package_mode.h"
#include "net/fetch.h"
#include "platform/clock.h"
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
// a slow line still comes.
bool FetchWorkFile(CDownloadContext* context, const std::string& url, const std::string& path, int32_t timeout) {
  FetchLimits limits;
  limits.paced = false;
  limits.timeoutOnStallOnly = true;
  for (int attempt = 1;; ++attempt) {
    FetchOutcome outcome;
    if (FetchURLWithTimeout(context, url, path, timeout, limits, &outcome)) return true;
    if (context->IsStopRequested()) return false;
    WriteLog(LogLevel::Error, "FETCH RETRY::Download %s failed (response code %d, transfer code %d). Try count: %d.\n",
             url.c_str(), static_cast<int>(outcome.httpStatus), outcome.transferCode, attempt);
    if (attempt >= kWorkFileAttempts || !outcome.Transient()) return false;
    for (unsigned waited = 0; waited < kRetryPauseMs; waited += kStopPollMs) {
      if (context->IsStopRequested()) return false;
      platform::SleepMs(kStopPollMs);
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

unsigned PerFilePipeline(CDownloadContext* context) {
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_FETCHING_SEED);
  WriteLog(LogLevel::Info, "Start downloading seed file...\n");
  const std::string url = context->m_seedUrl;
  WriteLog(LogLevel::Info, "Seed File URL: %s\n", url.c_str());
  const std::string seedPath = context->m_dlDir + "/seed.data";
  WriteLog(LogLevel::Info, "Local Seed File Path: %s\n", seedPath.c_str());
  if (!FetchWorkFile(context, url, seedPath, 10)) {
    // A pause cuts the fetch short; that is no failure of the run.
    if (context->IsStopRequested()) return Stopped(context);
    return Fail(context, DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED, "DOWNLOAD FAILED::Failed to download seed file!\n");
  }

  WriteLog(LogLevel::Info, "Downloading seed file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_PARSING_SEED);
  WriteLog(LogLevel::Info, "Start parsing seed file...\n");
  FileInfo listInfo;
  if (!ParseSeedFile(seedPath, listInfo, context->m_resourceUrl))
    return Fail(context, DOWNLOAD_ERROR_SEED_PARSE_FAILED, "DOWNLOAD FAILED::Failed to parse seed file!\n");

  WriteLog(LogLevel::Info, "Parsing seed file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_FETCHING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start downloading all-file-list file...\n");
  const std::string listUrl = FileListUrl(url, listInfo.name);
  WriteLog(LogLevel::Info, "All-file-list File URL: %s\n", listUrl.c_str());
  const std::string listPath = context->m_dlDir + "/allfilelist.data";
  WriteLog(LogLevel::Info, "Local All-file-list File Path: %s\n", listPath.c_str());
  if (!FetchWorkFile(context, listUrl, listPath, 25)) {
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
  const std::string plainPath = context->m_dlDir + "/allfile.list";
  if (!InflateFileList(listPath, plainPath))
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_EXTRACT_FAILED,
                "DOWNLOAD FAILED::Failed to extract all-file-list file!\n");

  WriteLog(LogLevel::Info, "Extracting all-file-list file is done!\n");
  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_PARSING_FILE_LIST);
  WriteLog(LogLevel::Info, "Start parsing all-file-list file...\n");
  if (!ParseFileList(plainPath, context))
    return Fail(context, DOWNLOAD_ERROR_FILE_LIST_PARSE_FAILED,
                "DOWNLOAD FAILED::Failed to parse all-file-list file!\n");

  WriteLog(LogLevel::Info, "Parsing all-file-list file is done!\n");
  double totalKB = 0;
  for (const FileInfo& file : context->m_files) totalKB += static_cast<double>(file.size) / 1024;
  context->SetTotalKB(totalKB);
  if (context->IsStopRequested()) return Stopped(context);

  context->SetStateFile(context->m_dlDir + "/download.ini");
  context->SetState(DOWNLOAD_STATE_DOWNLOADING);
  WriteLog(LogLevel::Info, "Start downloading all files...\n");
  if (context->m_files.empty()) {
    context->SetState(DOWNLOAD_STATE_FAILED);
    context->SetError(DOWNLOAD_ERROR_NO_FILES_NEEDED);
    WriteLog(LogLevel::Info, "No files need downloading!\n");
    return EndSequence(context);
  }
  CFileDownloadWinThreadPool pool;
  pool.SetMaxThreadCount();
  pool.SetMaxTryCount();
  pool.SetContext(context);
  pool.Run();
  if (context->IsStopRequested()) return Stopped(context);
  if (pool.AllFilesDownloaded()) {
    context->SetState(DOWNLOAD_STATE_SUCCEEDED);
    WriteLog(LogLevel::Info, "All files are downloaded successfully!!!\n");
    platform::DeleteFileAt(seedPath);
    platform::DeleteFileAt(listPath);
    platform::DeleteFileAt(plainPath);
  } else {
    context->SetState(DOWNLOAD_STATE_FAILED);
    context->SetError(DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
    WriteLog(LogLevel::Error, "Failed to download all files!!!\n");
  }
  return EndSequence(context);
}

unsigned PackagePipeline(CDownloadContext* context) {
  if (context->IsStopRequested()) return Stopped(context);
  std::vector<SubfileTask> tasks;
  context->SetState(DOWNLOAD_STATE_SPLITTING_SUBTASKS);
  WriteLog(LogLevel::Info, "Start generating subfile tasks...\n");
  if (!PlanSubfiles(context, tasks))
    return Fail(context, DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED, "DOWNLOAD FAILED::Failed to generate subfiles!\n");

  if (context->IsStopRequested()) return Stopped(context);
  context->SetState(DOWNLOAD_STATE_DOWNLOADING);
  WriteLog(LogLevel::Info, "Start downloading package zip...\n");
  if (tasks.empty()) {
    context->SetState(DOWNLOAD_STATE_FAILED);
    context->SetError(DOWNLOAD_ERROR_NO_FILES_NEEDED);
    WriteLog(LogLevel::Info, "No files need downloading!\n");
    return EndSequence(context);
  }
  context->AllocateWorkerSlots(5);
  const bool allDone = RunRangeDownloadPool(context, tasks);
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
  context->m_runStartTicks.store(platform::PerformanceCounter(), std::memory_order_relaxed);
  WriteLog(LogLevel::Info, "Package Type: %d\n", static_cast<int>(context->m_packageType));
  switch (context->m_packageType) {
    case PACKAGE_TYPE_PER_FILE:
      return PerFilePipeline(context);
    case PACKAGE_TYPE_PACKAGE:
      return PackagePipeline(context);
    default:
      return EndSequence(context);
  }
}

}  // namespace VodoZorezire
