// The per-file pool: the list set out for its workers (clashing names set
// aside, files already in place settled without a worker), the dispatch's
// hooks, and the commit of what the workers finished.
#include "run/file_download_pool.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "release/list_names.h"
#include "release/md5.h"
#include "run/package_items.h"
#include "net/accelerator.h"
#include "net/fetch.h"
#include "net/fetch_failure.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

CFileDownloadWinThreadPool::~CFileDownloadWinThreadPool() {
  ReleaseWorkers();
  m_pending.clear();
  m_tryCounts.clear();
  m_abandoned.clear();
}

bool CFileDownloadWinThreadPool::Run() {
  if (!m_context) {
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::no download context provided!\n");
    return false;
  }
  const std::vector<FileInfo>& files = m_onlyGiven ? m_only : m_context->Files();
  m_pending.assign(files.begin(), files.end());
  const std::vector<platform::PathInfo> onDisk = SetAsideClashingNames();
  m_commits = std::make_unique<CCommitQueue>(m_context->StateFile());
  BufferedLogScope buffered;
  SettleFilesInPlace(onDisk);
  const bool ran = RunLoop(m_pending.size());
  CommitFinishedFiles();
  return ran;
}

std::vector<FileInfo> CFileDownloadWinThreadPool::AbandonedFiles() const {
  std::unordered_map<std::string, const FileInfo*> byName;
  for (const FileInfo& file : m_onlyGiven ? m_only : m_context->Files()) byName.emplace(file.name, &file);
  std::vector<FileInfo> out;
  for (const std::string& name : m_abandoned) {
    const auto it = byName.find(name);
    if (it != byName.end()) out.push_back(*it->second);
  }
  return out;
}

// Every file the workers finished is at its name and marked before the run
// reports its end. One that could not be moved into place is lost for this
// run (it stays a complete partial file for the next); after a stop nothing
// is abandoned, as with every other outcome of a stop.
void CFileDownloadWinThreadPool::CommitFinishedFiles() {
  m_commits->Drain();
  for (const std::string& name : m_commits->TakeFailed()) {
    if (m_context->IsStopRequested()) break;
    m_abandoned.push_back(name);
    m_context->AddFilesDone(-1);
    const FetchFailure why = DescribeReplaceFailure(m_commits->FailureCode(name));
    m_context->NoteFailure(why.cause, why.detail, name);
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::%s could not be moved into place. It is abandoned!\n",
             name.c_str());
  }
}

namespace {

// What stands at a listed name, not looked at for a name the workers refuse
// (or the empty name, the target folder itself): then Missing. A link to a
// folder is a link, no folder of the game's: the worker replaces it.
platform::PathInfo LookAtListed(const std::string& targetDir, const std::string& name) {
  if (name.empty() || !IsSafeListName(name)) return platform::PathInfo();
  return platform::LookAt(targetDir + platform::NativeSeparator() + name);
}

// What the list says an entry holds: two entries with the same key are the
// same file listed twice.
std::string ContentKey(const FileInfo& file) {
  std::string md5 = file.md5;
  for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::to_string(file.size) + " " + md5 + " " + file.sha256;
}

}  // namespace

// A list may name one file twice, or files whose paths another entry needs
// (a file that is another's folder, or another's partial file). Workers on
// such entries would race on one partial file, or report a file installed
// that is not: a repeated name with the same content is fetched once; one
// that Windows takes for an earlier entry's file ("a.txt." and "a.txt",
// "b.txt " and "B.TXT") with other content, and the other clashes, are
// refused like unsafe names, never fetched, so the run ends failed (on every
// system: lists are made for Windows). So is a file whose place a folder
// takes on disk: only a regular file is a file.
std::vector<platform::PathInfo> CFileDownloadWinThreadPool::SetAsideClashingNames() {
  std::vector<platform::PathInfo> onDisk;
  onDisk.reserve(m_pending.size());
  std::vector<std::string> names, contents;
  names.reserve(m_pending.size());
  contents.reserve(m_pending.size());
  for (const FileInfo& file : m_pending) {
    names.push_back(file.name);
    contents.push_back(ContentKey(file));
  }
  const std::vector<NameVerdict> verdicts = JudgeListNames(names);
  const std::vector<size_t> conflicts = ConflictingFoldedNames(names, contents);
  std::deque<FileInfo> kept;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const char* name = names[i].c_str();
    const char* other = names[verdicts[i].other].c_str();
    if (conflicts[i] != kNoConflict) {
      WriteLog(LogLevel::Error,
               "DOWNLOAD FILE ERROR::File name refused: %s is the file %s on Windows, listed with other content\n",
               name, names[conflicts[i]].c_str());
      m_abandoned.push_back(names[i]);
      m_context->NoteFailure(FailureCause::Other, "the list names one file twice with different content", names[i]);
      continue;
    }
    switch (verdicts[i].clash) {
      case NameClash::Duplicate:
        WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Duplicate file name skipped: %s (listed before as %s)\n", name,
                 other);
        continue;
      case NameClash::FolderOfAnother:
        WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::File name refused: %s is the folder of %s\n", name, other);
        break;
      case NameClash::PartialOfAnother:
        WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::File name refused: %s is the partial file of %s\n", name,
                 other);
        break;
      case NameClash::PartialIsFolder:
        WriteLog(LogLevel::Error,
                 "DOWNLOAD FILE ERROR::File name refused: %s has its partial file where %s needs a folder\n", name,
                 other);
        break;
      case NameClash::None: {
        const platform::PathInfo found = LookAtListed(m_context->TargetDir(), names[i]);
        if (found.kind == platform::PathKind::Folder) {
          WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::File name refused: %s is a folder on disk\n", name);
          break;
        }
        kept.push_back(std::move(m_pending[i]));
        onDisk.push_back(found);
        continue;
      }
    }
    m_abandoned.push_back(names[i]);
    m_context->NoteFailure(FailureCause::Other, "the list names the file where another one goes", names[i]);
  }
  m_pending.swap(kept);
  return onDisk;
}

// A file already at its name with its listed size, no link in its place or
// its partial file's and none on its way, that the record does not know with
// other content, is taken as it is (as a worker would take it) here, without
// a worker: a run over a complete install reads no file, starts no thread
// and writes the record once. Every other file goes to the workers, which
// decide (and log) as they always do; so does every file when the run
// replaces or checks existing files.
void CFileDownloadWinThreadPool::SettleFilesInPlace(const std::vector<platform::PathInfo>& onDisk) {
  if (m_context->ReplacesListedFiles() || m_context->VerifiesExisting()) return;
  CDownloadStateFile* record = m_context->StateFile();
  const std::string& targetDir = m_context->TargetDir();
  std::string lastFree;
  std::deque<FileInfo> rest;
  std::vector<FileInfo> settled;
  uint64_t settledBytes = 0;
  for (size_t i = 0; i < m_pending.size(); ++i) {
    FileInfo& file = m_pending[i];
    const bool inPlace = !m_context->IsStopRequested() && onDisk[i].kind == platform::PathKind::File &&
                         static_cast<uint64_t>(onDisk[i].size) == file.size &&
                         LinkedFolderOnTheWay(targetDir, file.name, lastFree).empty() &&
                         (!record || !record->DisagreesWith(file));
    const std::string path = inPlace ? targetDir + platform::NativeSeparator() + file.name : std::string();
    if (!inPlace || platform::LookAt(path + ".tmp").kind == platform::PathKind::Link) {
      rest.push_back(std::move(file));
      continue;
    }
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::File %s has been already downloaded!\n", path.c_str());
    settledBytes += file.size;
    settled.push_back(std::move(file));
  }
  m_pending.swap(rest);
  if (settled.empty()) return;
  m_context->AddPresentKB(static_cast<double>(settledBytes) / 1024);
  m_context->AddFilesDone(static_cast<int64_t>(settled.size()));
  if (record) record->MarkFilesDone(settled);
}

std::unique_ptr<CFileDownloadThread> CFileDownloadWinThreadPool::MakeWorker(int index) {
  auto worker = std::make_unique<CFileDownloadThread>();
  worker->m_index = index;
  worker->m_commits = m_commits.get();
  return worker;
}

void CFileDownloadWinThreadPool::AssignFront(CFileDownloadThread* worker) {
  worker->AssignTask(m_pending.front(), m_context, m_context->VerifiesExisting());
  m_pending.pop_front();
}

void CFileDownloadWinThreadPool::Reap(CFileDownloadThread* worker) {
  // A worker sees a stop request before the loop does and may end before its
  // first attempt: that is the stop's outcome, not a failure.
  if (m_context->IsStopRequested()) {
    KeepOutcomeAfterStop(worker);
    return;
  }
  if (worker->m_status == FILE_DOWNLOAD_STATUS_SUCCESS) {
    if (m_context->StateFile() && !worker->m_handedOver) m_context->StateFile()->MarkFileDone(worker->m_file);
    m_context->AddFilesDone(1);
    return;
  }
  if (worker->m_status == FILE_DOWNLOAD_STATUS_PROCESSING) {
    WriteLog(LogLevel::Error,
             "Download thread ends with FILE_DOWNLOAD_STATUS_PROCESSING status, chkec it out!!! ThreadId: %d File: "
             "%s\n",
             worker->m_index, worker->m_file.name.c_str());
  }
  // Nothing is removed: a failed transfer keeps its bytes, a file refused by
  // its digest never reached the name, and what stands at the name (the old
  // file, or a link) stays until a fetch replaces it.
  int& tries = m_tryCounts[worker->m_file.name];
  const int before = tries++;
  if (before < m_maxTryCount) {
    m_pending.push_back(worker->m_file);
    WriteLog(LogLevel::Info, "File %s cannot be downloaded now. There will be another try!\n",
             worker->m_file.name.c_str());
  } else {
    m_abandoned.push_back(worker->m_file.name);
    if (worker->m_status == FILE_DOWNLOAD_STATUS_MD5_MISMATCH) m_refusedByDigest = true;
    m_context->NoteFetchFailure(worker->m_lastOutcome, worker->m_file.name);
    WriteLog(LogLevel::Error, "Downloading %s is over maximum try counts. It is abandoned!\n",
             worker->m_file.name.c_str());
  }
}

void CFileDownloadWinThreadPool::KeepOutcomeAfterStop(CFileDownloadThread* worker) {
  if (worker->m_status == FILE_DOWNLOAD_STATUS_SUCCESS && m_context->StateFile() && !worker->m_handedOver)
    m_context->StateFile()->MarkFileDone(worker->m_file);
}

std::string CFileDownloadWinThreadPool::TaskName(const CFileDownloadThread* worker) const {
  return worker->m_file.name;
}

}  // namespace VodoZorezire
