// The per-file pool's worker: what it finds on disk (links, the file at its
// name, the partial file, the record), its transfer from the servers in turn,
// the MD5 check and the retries; and the list names it may fetch.
#include "run/file_download_pool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "release/list_names.h"
#include "release/md5.h"
#include "run/package_items.h"
#include "net/accelerator.h"
#include "net/fetch.h"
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

namespace {

constexpr uint64_t kSmallFileLimit = 1048576;
// From this listed size on a file's digest is hashed on a thread of its own.
constexpr uint64_t kPipelinedDigestSize = 16u << 20;
constexpr const char* kEmptyInputMd5 = "D41D8CD98F00B204E9800998ECF8427E";
constexpr int kDefaultSmallFileTimeLimit = 10;
constexpr unsigned kRetryPauseMs = 1000;
constexpr unsigned kStopPollMs = 50;
// Bytes a second below which, for the stall window, a transfer leaves its
// server for a mirror.
constexpr uint32_t kMirrorStallFloor = 4096;

std::atomic<int> g_smallFileTimeLimit{kDefaultSmallFileTimeLimit};

}  // namespace

// The first folder on a file's way that is a link (it leads out of the game
// folder: nothing is written through it), or empty. Files mostly follow each
// other folder by folder: the folder the last look found free of links is
// not looked at again (kept by the caller: a thread_local string hangs the
// exit of a Windows program whose threads do not come from its pthread layer).
std::string LinkedFolderOnTheWay(const std::string& targetDir, const std::string& name, std::string& lastFree) {
  const size_t split = name.find_last_of("/\\");
  if (split == std::string::npos) return std::string();
  std::string key = targetDir + '\n' + name.substr(0, split);
  if (key == lastFree) return std::string();
  std::string folder = platform::FirstLinkedFolder(targetDir, name);
  if (folder.empty()) lastFree = std::move(key);
  return folder;
}

namespace {

// True (with its own log line) when the file is refused for a linked folder
// on its way.
bool HasLinkedFolder(int index, const std::string& targetDir, const std::string& name, std::string& lastFree) {
  const std::string folder = LinkedFolderOnTheWay(targetDir, name, lastFree);
  if (folder.empty()) return false;
  WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::File %s refused: folder %s is a link!\n", index, name.c_str(),
           folder.c_str());
  return true;
}

// A link standing at the file's name or its partial file's is not the file:
// it goes (never what it points to), and the file takes its place. False
// when one could not be removed. What stands at each path once a link went
// is kept in seen (name, then partial file): the attempt's later steps take
// it from there instead of looking again.
bool RemoveLinksAt(int index, const std::string& path, platform::PathInfo seen[2]) {
  const std::string paths[2] = {path, path + ".tmp"};
  for (int i = 0; i < 2; ++i) {
    const std::string& at = paths[i];
    seen[i] = platform::LookAt(at);
    if (seen[i].kind != platform::PathKind::Link) continue;
    if (!platform::RemoveLink(at)) {
      WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to remove the link %s. Error Code: %d!\n", index,
               at.c_str(), platform::LastErrorCode());
      return false;
    }
    seen[i] = platform::PathInfo();
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::%s was a link, not the file: the link was removed\n", index,
             at.c_str());
  }
  return true;
}

// The length a stat of the path would give: -1 for nothing, a folder or
// anything that is not a plain file.
int64_t SeenFileSize(const platform::PathInfo& seen) { return seen.kind == platform::PathKind::File ? seen.size : -1; }

}  // namespace

void SetSmallFileTimeLimit(int seconds) {
  g_smallFileTimeLimit.store(seconds > 0 ? seconds : kDefaultSmallFileTimeLimit, std::memory_order_relaxed);
}

std::string FileUrl(const std::string& resourceUrl, const std::string& name) {
  // The resource URL is the seed's text (code page 936, as the list); the
  // name was converted to the active code page when the list was read. Each
  // becomes UTF-8 from its own encoding before any byte is taken for a
  // separator: a code-page-936 character may end in the byte of '\\'.
  const std::string base = platform::Cp936ToUtf8(resourceUrl);
  const std::string file = platform::ActiveToUtf8(name);
  if (base.empty() != resourceUrl.empty() || file.empty() != name.empty()) return std::string();
  std::string url = base + "/" + file;
  for (char& c : url)
    if (c == '\\') c = '/';
  return EncodeURL(url);
}

bool IsSafeListName(const std::string& name) {
  if (name.empty()) return true;  // the target folder itself, as an unfilled list slot names it
  // A colon anywhere names a drive or, on Windows, a stream of a file.
  if (platform::IsAbsoluteOnAnySystem(name) || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string segment = name.substr(start, end - start);
    // A device name is no file on Windows: it would "exist" at once and
    // be marked done with nothing on disk.
    if (segment == "." || segment == ".." || platform::IsDeviceName(segment)) return false;
    start = end + 1;
  }
  return true;
}

// ---- worker ----

void CFileDownloadThread::AssignTask(const FileInfo& file, CDownloadContext* context, bool verifyExisting) {
  if (!context) return;
  m_context = context;
  m_targetDir = context->TargetDir();
  m_resourceUrl = context->ResourceUrl();
  m_file = file;
  // The path is the current task's only: the pool removes the files at this
  // path when a task fails, so a stale one would take the previous, finished
  // file with it.
  m_localPath.clear();
  m_verifyAfterDownload = true;
  m_verifyExisting = verifyExisting;
  m_replaceExisting = context->ReplacesListedFiles();
  m_handedOver = false;
  m_lastOutcome = FetchOutcome();
  m_partialCreditKB = 0;
  m_partialSources.clear();
  m_status = FILE_DOWNLOAD_STATUS_PROCESSING;
}

void CFileDownloadThread::WithdrawPartialCredit() {
  if (m_partialCreditKB == 0) return;
  m_context->AddPresentKB(-m_partialCreditKB);
  m_partialCreditKB = 0;
}

// An empty file hashes to the zero digest, yet a list made with any standard
// tool carries the real digest of empty input for it; both mean the same
// empty file.
// A list that gives a file's SHA-256 has it checked against that alone.
bool CFileDownloadThread::DigestMatches() {
  if (!m_file.sha256.empty()) return m_digest.Hex() == m_file.sha256;
  if (m_digest.Hex() == m_file.md5) return true;
  return m_digest.Empty() && std::strcmp(m_file.md5, kEmptyInputMd5) == 0;
}

bool CFileDownloadThread::Md5Matches(const std::string& path) const {
  if (!m_file.sha256.empty()) return FileSha256Hex(path) == m_file.sha256;
  unsigned char digest[16];
  const int rc = GetFileMD5(path.c_str(), digest);
  if (MD5ToHexString(digest) == m_file.md5) return true;
  return rc == -2 && std::strcmp(m_file.md5, kEmptyInputMd5) == 0;
}

// The pool passes a stop on to each worker once its loop sees it; the run's
// own flag is seen at once, so that a pause does not wait out a retry pause.
bool CFileDownloadThread::Stopping() const { return StopFlag() || m_context->IsStopRequested(); }

// A partial file longer than the listed file is not a beginning of it (a
// stale one from another release): resuming would ask for bytes past the end
// and count a negative rest.
bool CFileDownloadThread::DiscardOversizedPartial(int64_t partial) {
  const std::string path = m_localPath + ".tmp";
  WriteLog(LogLevel::Error,
           "DOWNLOAD THREAD %d::Partial file %s has %lld Bytes, more than the listed %llu, removing it!\n", m_index,
           path.c_str(), static_cast<long long>(partial), static_cast<unsigned long long>(m_file.size));
  if (platform::DeleteFileAt(path)) return true;
  WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to delete tmp file %s. Error Code: %d!\n", m_index,
           path.c_str(), platform::LastErrorCode());
  return false;
}

// A partial file as long as the listed file is a transfer that ended before
// its check (the process was stopped in between): it takes the target's name
// only if its MD5 matches, else it goes. It is held open from before the
// check and goes to the commit queue through that handle, so the file that
// takes the name is the file that was checked.
bool CFileDownloadThread::AdoptCompletePartial(FetchOutcome* outcome, bool streamed) {
  const std::string partial = m_localPath + ".tmp";
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Partial file %s is complete, checking its MD5\n", m_index,
           partial.c_str());
  if (platform::IsReadOnly(partial)) platform::SetReadOnly(partial, false);
  platform::File held;
  const bool open = m_commits && held.Open(partial, platform::File::WriteAppend);
  if (streamed ? !DigestMatches() : !Md5Matches(partial)) {
    held.Close();
    platform::DeleteFileAt(partial);
    outcome->result = FetchResult::Rejected;
    return false;
  }
  outcome->result = FetchResult::Kept;
  if (open) {
    m_commits->Add(std::move(held), partial, m_localPath, m_file);
    m_handedOver = true;
    return true;
  }
  if (!MoveFileOverwrite(partial, m_localPath)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to move %s into place: %s\n", m_index, partial.c_str(),
             GetLastErrorText().c_str());
    outcome->result = FetchResult::LocalError;
    return false;
  }
  return true;
}

int32_t CFileDownloadThread::SmallFileTimeLimit(uint64_t size) const {
  const int64_t base = g_smallFileTimeLimit.load(std::memory_order_relaxed);
  const uint64_t share = PerTransferSpeedCap(m_context);
  if (share == 0) return static_cast<int32_t>(base);
  const uint64_t most = std::numeric_limits<int32_t>::max();
  const uint64_t needed = std::min<uint64_t>(size / share + 1, most);
  return static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(base) + 2 * needed, most));
}

// True when the release changed the file since the record accepted it: a
// file at its name, or a recorded one, is then fetched again.
bool CFileDownloadThread::ReleaseChangedFile() const {
  CDownloadStateFile* record = m_context->StateFile();
  if (!record || !record->DisagreesWith(m_file)) return false;
  WriteLog(LogLevel::Info,
           "DOWNLOAD THREAD %d::File %s changed in the release since it was accepted, fetching it again\n", m_index,
           m_localPath.c_str());
  return true;
}

// The file at its final name: taken as it is when its size is the listed
// one and the record does not know it with other content, taken after its
// MD5 matched, or fetched anew. No look of its own (the link check's serves)
// and no read, unless the run checks existing files. True when that settles
// the file.
bool CFileDownloadThread::InspectLocalFile(const platform::PathInfo& atName, const platform::PathInfo& atPartial,
                                           bool* resume, uint64_t* offset) {
  if (atName.kind == platform::PathKind::Missing) return InspectPartialFile(atPartial, resume, offset);
  const int64_t size = SeenFileSize(atName);
  const double sizeKB = static_cast<double>(m_file.size) / 1024;
  bool refetch = m_replaceExisting || ReleaseChangedFile();
  if (!refetch && size != static_cast<int64_t>(m_file.size)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::File %s has %lld Bytes, the list names %llu! Need redownload!\n",
             m_index, m_localPath.c_str(), static_cast<long long>(size), static_cast<unsigned long long>(m_file.size));
    refetch = true;
  }
  if (!refetch && !m_verifyExisting) {
    m_context->AddPresentKB(sizeKB);
    m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s has been already downloaded!\n", m_index,
             m_localPath.c_str());
    return true;
  }
  if (!refetch && Md5Matches(m_localPath)) {
    m_context->AddPresentKB(sizeKB);
    m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s has been already downloaded, MD5 checked!\n", m_index,
             m_localPath.c_str());
    return true;
  }
  if (!refetch)
    WriteLog(LogLevel::Error,
             "DOWNLOAD THREAD %d::File %s has been already downloaded, but has wrong MD5! Need redownload!\n", m_index,
             m_localPath.c_str());
  if (RebuildByBlocks() || Stopping()) return true;
  return !StartAfresh(atPartial);
}

// A file to fetch anew keeps its name until the new bytes replace it: they
// go to the partial file, and its move replaces whatever stands at the name
// (a link itself, never what it points to; a read-only file too). A delete
// ahead of the fetch went through a link Windows does not show as one and
// took the player's file behind it, and a fetch that then failed left
// nothing. Only a partial file of an earlier attempt goes. False (the
// status set) when it cannot.
bool CFileDownloadThread::StartAfresh(const platform::PathInfo& atPartial) {
  if (atPartial.kind == platform::PathKind::Missing) return true;
  const std::string partial = m_localPath + ".tmp";
  if (platform::DeleteFileAt(partial)) return true;
  m_lastOutcome.result = FetchResult::LocalError;
  m_lastOutcome.systemError = platform::LastErrorCode();
  WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to delete tmp file %s. Error Code: %d!\n", m_index,
           partial.c_str(), m_lastOutcome.systemError);
  m_status = FILE_DOWNLOAD_STATUS_DELETE_FAILED;
  return false;
}

// A recorded file that is not at its name is taken as done only when it is
// a package archive whose items are all in place (by their sizes; an
// archive unpacked by an older program has no item list and is taken on its
// record as before). Any other missing file is fetched again.
bool CFileDownloadThread::RecordVouchesForMissingFile() const {
  CDownloadStateFile* record = m_context->StateFile();
  if (m_replaceExisting || !record || !record->IsFileDone(m_file.name) || ReleaseChangedFile()) return false;
  if (!IsListedPackageArchive(m_file.name)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::File %s has a downloaded-record, but is missing! Need redownload!\n",
             m_index, m_localPath.c_str());
    return false;
  }
  std::vector<PackageItem> items;
  if (!ReadPackageItems(m_context->DlDir(), m_file.name, &items)) return true;
  const std::string out = FirstItemOutOfPlace(m_targetDir, items);
  if (out.empty()) return true;
  WriteLog(LogLevel::Error,
           "DOWNLOAD THREAD %d::Package %s has an item missing or damaged (%s), fetching the package again\n", m_index,
           m_file.name.c_str(), out.c_str());
  return false;
}

// No file at the final name: a partial file is resumed (one longer than the
// file is discarded), and without one the completion record may vouch for
// the file. True when that settles the file.
bool CFileDownloadThread::InspectPartialFile(const platform::PathInfo& atPartial, bool* resume, uint64_t* offset) {
  int64_t partial = SeenFileSize(atPartial);
  if (partial > 0 && !m_file.blockMap.empty() && (RebuildByBlocks() || Stopping())) return true;
  if (partial > 0 && static_cast<uint64_t>(partial) > m_file.size) {
    if (!DiscardOversizedPartial(partial)) {
      m_status = FILE_DOWNLOAD_STATUS_DELETE_FAILED;
      return true;
    }
    partial = -1;
  }
  if (partial >= 0) {
    m_partialCreditKB = static_cast<double>(partial) / 1024;
    m_context->AddPresentKB(m_partialCreditKB);
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File has been downloaded partially: %s with %lld Bytes\n", m_index,
             m_localPath.c_str(), static_cast<long long>(partial));
    *resume = true;
    *offset = static_cast<uint64_t>(partial);
    return false;
  }
  if (RecordVouchesForMissingFile()) {
    m_context->AddPresentKB(static_cast<double>(m_file.size) / 1024);
    m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s has a downloaded-record, skipping downloading this time.\n",
             m_index, m_localPath.c_str());
    return true;
  }
  if (RebuildByBlocks() || Stopping()) return true;
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File need fully download: %s\n", m_index, m_localPath.c_str());
  return false;
}

// One transfer (or the adoption of a partial file that is already whole)
// and its MD5 check. True when that settles the file: kept, or refused by
// its digest; false when the attempt failed and another may follow.
bool CFileDownloadThread::TransferAndVerify(bool resume, uint64_t offset) {
  // The folders first, so the first transfer into a new folder does not
  // fail on the partial file's open.
  CreateParentDirectories(m_localPath);
  FetchOutcome outcome;
  const bool complete = resume && offset > 0 && offset == m_file.size;
  const bool kept = complete ? AdoptCompletePartial(&outcome) : DownloadFromServers(resume, offset, &outcome);
  m_lastOutcome = outcome;
  if (kept) {
    m_context->AddCompletedKB(static_cast<double>(m_file.size - offset) / 1024);
    m_context->ResetWorkerSlot(m_index);
    m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Downloading %s successfully, MD5 checked!\n", m_index,
             m_localPath.c_str());
    return true;
  }
  if (outcome.result != FetchResult::Rejected) return false;
  // Checked before it took the target's name: nothing of it is left.
  m_context->ResetWorkerSlot(m_index);
  m_status = FILE_DOWNLOAD_STATUS_MD5_MISMATCH;
  if (m_file.sha256.empty())
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::File %s arrived with a wrong MD5 (listed %s), it was not kept!\n",
             m_index, m_file.name.c_str(), m_file.md5);
  else
    WriteLog(LogLevel::Error,
             "DOWNLOAD THREAD %d::File %s arrived with a wrong SHA-256 (listed %s), it was not kept!\n", m_index,
             m_file.name.c_str(), m_file.sha256.c_str());
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s is downloaded, but having wrong MD5!\n", m_index,
           m_localPath.c_str());
  return true;
}

int CFileDownloadThread::Run() {
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Start ...\n", m_index);
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Target File: %s\n", m_index, m_file.name.c_str());
  int attempts = 0;
  while (attempts < m_maxAttempts && !Stopping()) {
    m_context->ResetWorkerSlot(m_index);
    if (!IsSafeListName(m_file.name)) {
      // A name that would reach outside the game folder is never fetched,
      // and no path is kept for the pool's clean-up to delete.
      m_localPath.clear();
      WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Unsafe file name refused: %s\n", m_index, m_file.name.c_str());
      m_status = FILE_DOWNLOAD_STATUS_FAILED;
      break;
    }
    m_localPath = m_targetDir + platform::NativeSeparator() + m_file.name;
    platform::PathInfo seen[2];
    if (HasLinkedFolder(m_index, m_targetDir, m_file.name, m_lastLinkFreeFolder) ||
        !RemoveLinksAt(m_index, m_localPath, seen)) {
      m_localPath.clear();
      m_status = FILE_DOWNLOAD_STATUS_FAILED;
      break;
    }
    bool resume = false;
    uint64_t offset = 0;
    if (InspectLocalFile(seen[0], seen[1], &resume, &offset)) break;
    if (Stopping()) break;
    if (TransferAndVerify(resume, offset)) break;
    WithdrawPartialCredit();
    m_status = FILE_DOWNLOAD_STATUS_FAILED;
    ++attempts;
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Download %s failed !!! Try count: %d.\n", m_index,
             m_file.name.c_str(), attempts);
    for (unsigned waited = 0; waited < kRetryPauseMs && !Stopping(); waited += kStopPollMs)
      platform::SleepMs(kStopPollMs);
  }
  // A file that did not arrive (refused, stopped, given up) counts nothing:
  // a later task for it credits what it finds then.
  if (m_status != FILE_DOWNLOAD_STATUS_SUCCESS) WithdrawPartialCredit();
  m_context->ResetWorkerSlot(m_index);
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Thread End\n", m_index);
  return 1;
}

void CFileDownloadThread::ResumePoint(bool* resume, uint64_t* offset) {
  const std::string partial = m_localPath + ".tmp";
  const int64_t kept = platform::FileSize64(partial);
  const bool tainted = std::any_of(m_partialSources.begin(), m_partialSources.end(),
                                   [this](size_t server) { return m_context->Servers().IsSuspect(server); });
  if (kept > 0 && tainted) {
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Partial file %s holds bytes of a suspect server, starting afresh\n",
             m_index, partial.c_str());
    platform::DeleteFileAt(partial);
  }
  if (kept <= 0 || tainted) m_partialSources.clear();
  *resume = kept > 0 && !tainted;
  *offset = *resume ? static_cast<uint64_t>(kept) : 0;
}

void CFileDownloadThread::JudgeServer(size_t server, const FetchOutcome& outcome, std::string& missingOn) {
  CServerSet& servers = m_context->Servers();
  if (outcome.result == FetchResult::Rejected) {
    // Only bytes of one server convict it; a file put together from several
    // starts afresh, and the next whole file decides.
    if (m_partialSources.size() == 1) {
      servers.MarkSuspect(server);
      WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Server %s sent %s with a wrong MD5: it is suspect for this run\n",
               m_index, servers.Url(server).c_str(), m_file.name.c_str());
    }
    m_partialSources.clear();
    return;
  }
  if (outcome.result == FetchResult::WrongStatus && outcome.httpStatus == 404) {
    missingOn += (missingOn.empty() ? "" : " ") + servers.Url(server);
    return;
  }
  servers.ReportFailure(server);
}

// With one server this is the single transfer of before. With several, a
// failure of any kind but a stop or a local one moves on to the next server
// within the attempt: a dead or stalled server costs a file seconds, not its
// attempts.
bool CFileDownloadThread::DownloadFromServers(bool resume, uint64_t offset, FetchOutcome* outcome) {
  CServerSet& servers = m_context->Servers();
  if (servers.Count() <= 1) return DownloadFile(resume, offset, outcome);
  if (!resume || offset == 0) m_partialSources.clear();
  std::string missingOn;
  const std::vector<size_t> order = servers.Order();
  for (size_t n = 0; n < order.size() && !Stopping(); ++n) {
    const size_t server = order[n];
    ResumePoint(&resume, &offset);
    // Every listed byte is there: the next attempt checks and adopts it.
    if (resume && offset >= m_file.size) return false;
    m_resourceUrl = servers.Url(server);
    if (std::find(m_partialSources.begin(), m_partialSources.end(), server) == m_partialSources.end())
      m_partialSources.push_back(server);
    const uint64_t started = platform::TickCount64();
    if (DownloadFile(resume, offset, outcome)) {
      const double seconds = static_cast<double>(platform::TickCount64() - started) / 1000;
      servers.ReportSuccess(server, m_file.size - offset, seconds);
      if (server != 0)
        WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s came from %s\n", m_index, m_file.name.c_str(),
                 m_resourceUrl.c_str());
      if (!missingOn.empty())
        WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::File %s is missing on %s (a mirror behind the release?)\n",
                 m_index, m_file.name.c_str(), missingOn.c_str());
      return true;
    }
    const FetchResult result = outcome->result;
    if (result == FetchResult::Stopped || result == FetchResult::LocalError) return false;
    JudgeServer(server, *outcome, missingOn);
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s failed on %s, trying the next server\n", m_index,
             m_file.name.c_str(), m_resourceUrl.c_str());
  }
  return false;
}

// The listed size decides the path of a file listed at 1 MiB or less: no
// probe of the server for it, which on a real line is a round trip per file
// (half the time of a 16 KiB file at 40 ms). A larger file, and one whose
// length the server might report otherwise, is still probed.
bool CFileDownloadThread::DownloadFile(bool resume, uint64_t resumeOffset, FetchOutcome* outcome) {
  FetchOutcome own;
  FetchOutcome& result = outcome ? *outcome : own;
  const std::string url = FileUrl(m_resourceUrl, m_file.name);
  uint64_t size = m_file.size;
  if (m_file.size > kSmallFileLimit) {
    double remote = 0;
    SizeAnswer answer;
    const bool probed = GetRemoteFileSize(url, remote, m_context, &answer);
    result = answer.outcome;
    if (!probed) {
      WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Failed to fetch file size!\n", m_index);
      if (m_context->IsStopRequested()) result.result = FetchResult::Stopped;
      return false;
    }
    // No length reported (-1) counts as the largest size: the routed path.
    size = remote < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(remote);
  }
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File Size: %llu Bytes\n", m_index,
           static_cast<unsigned long long>(size));
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Start downloading with RevuRE: %s\n", m_index, url.c_str());
  FetchRequest request;
  request.context = m_context;
  request.url = url;
  request.target = m_localPath;
  request.limits = Limits();
  request.outcome = &result;
  request.handle = &m_transferHandle;
  bool ok;
  if (size <= kSmallFileLimit) {
    request.resumeOffset = resume ? resumeOffset : 0;
    ok = FetchSmallFile(request, size);
  } else {
    if (resume) request.rangeFirst = 0;
    request.resumeOffset = resumeOffset;
    request.progress = &OnTransferProgress;
    request.tag = m_index;
    ok = FetchURLRouted(request);
  }
  if (!ok && result.result != FetchResult::Rejected)
    WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Failed to download file %s!\n", m_index, url.c_str());
  return ok;
}

// A small file's time limit ends a transfer only while nothing arrives: as
// a limit on the whole transfer it cut every attempt on a slow but steady
// line, and each started again from nothing. What arrived stays, and each
// transfer resumes from the partial file's length as a larger file's does.
bool CFileDownloadThread::FetchSmallFile(FetchRequest request, uint64_t size) {
  request.timeout = SmallFileTimeLimit(size);
  request.limits.timeoutOnStallOnly = true;
  FetchRequest direct = request;
  direct.target = MakeAbsolutePath(request.target);
  const bool ok = FetchURL(direct);
  const FetchOutcome& result = *request.outcome;
  // A wrong digest is the server's answer, and a stop is the player's: the
  // other route would not change either.
  if (ok || result.result == FetchResult::Rejected || result.result == FetchResult::Stopped) return ok;
  // A partial file that already holds every listed byte is for the next
  // attempt to check and adopt; a range past its end would be refused.
  const int64_t kept = platform::FileSize64(m_localPath + ".tmp");
  if (kept > 0 && static_cast<uint64_t>(kept) >= size) return false;
  request.resumeOffset = kept > 0 ? static_cast<uint64_t>(kept) : 0;
  return FetchURLRouted(request);
}

// The digest is taken as the bytes are written (a resumed transfer's first
// part read back first), so a finished file is not read a second time; a
// checked file goes to the commit queue, when there is one, still open.
FetchLimits CFileDownloadThread::Limits() {
  FetchLimits limits;
  limits.resourceSize = static_cast<int64_t>(std::min<uint64_t>(m_file.size, std::numeric_limits<int64_t>::max()));
  m_digest.SetPipelined(m_file.size >= kPipelinedDigestSize);
  m_digest.SetSha256(!m_file.sha256.empty());
  limits.observer = &m_digest;
  limits.verify = [this](const std::string&) { return DigestMatches(); };
  // With somewhere else to go, a server that only trickles is left.
  if (m_context->Servers().Count() > 1) limits.stallFloor = kMirrorStallFloor;
  if (m_commits) {
    limits.handOver = [this](platform::File& file, const std::string& partial, const std::string& target) {
      m_commits->Add(std::move(file), partial, target, m_file);
      m_handedOver = true;
      return true;
    };
  }
  return limits;
}

}  // namespace VodoZorezire
