// The commit queue: finished files synced in batches, then moved to their
// names and marked.
#include "run/commit_queue.h"

#include <chrono>

#include "run/download_context.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// A batch gathers for at most this long after its first file, unless it
// fills or the run waits for it. Short next to a sync, long next to the
// transfer of a small file.
constexpr auto kGatherWindow = std::chrono::milliseconds(30);
// Each waiting file holds an open handle.
constexpr size_t kMaxBatch = 128;
constexpr unsigned kRetryPauseMs = 1000;

}  // namespace

CCommitQueue::CCommitQueue(CDownloadStateFile* record) : m_record(record), m_thread([this] { Loop(); }) {}

CCommitQueue::~CCommitQueue() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_quit = true;
  }
  m_work.notify_all();
  m_thread.join();
}

void CCommitQueue::Add(platform::File file, const std::string& partialPath, const std::string& targetPath,
                       const std::string& name) {
  FileInfo entry;
  entry.name = name;
  Add(std::move(file), partialPath, targetPath, entry);
}

void CCommitQueue::Add(platform::File file, const std::string& partialPath, const std::string& targetPath,
                       const FileInfo& entry) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_room.wait(hold, [this] { return m_waiting.size() < kMaxBatch; });
  m_waiting.push_back(Entry{std::move(file), partialPath, targetPath, entry});
  ++m_added;
  if (m_waiting.size() == 1 || m_waiting.size() >= kMaxBatch) m_work.notify_one();
}

void CCommitQueue::Drain() {
  std::unique_lock<std::mutex> hold(m_lock);
  const uint64_t target = m_added;
  m_draining = true;
  m_work.notify_one();
  m_done.wait(hold, [&] { return m_committed >= target; });
  m_draining = false;
}

std::vector<std::string> CCommitQueue::TakeFailed() {
  std::lock_guard<std::mutex> hold(m_lock);
  std::vector<std::string> failed;
  failed.swap(m_failed);
  return failed;
}

int CCommitQueue::FailureCode(const std::string& name) const {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto found = m_failureCodes.find(name);
  return found == m_failureCodes.end() ? 0 : found->second;
}

void CCommitQueue::Loop() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_work.wait(hold, [this] { return m_quit || !m_waiting.empty(); });
    if (m_waiting.empty()) return;  // quitting, nothing left
    const auto until = std::chrono::steady_clock::now() + kGatherWindow;
    m_work.wait_until(hold, until, [this] { return m_quit || m_draining || m_waiting.size() >= kMaxBatch; });
    std::vector<Entry> batch;
    batch.swap(m_waiting);
    m_room.notify_all();  // room for the workers that wait to add
    hold.unlock();
    Commit(batch);
    hold.lock();
    m_committed += batch.size();
    m_done.notify_all();
  }
}

// The file that takes the name is the one that was checked and synced: it
// moves through its open handle, and a partial file that another process
// put at the path meanwhile is refused. A target that is busy for a moment
// (a scanner, the game) gets one more try a second later. A read-only mark
// on the old file is looked for only when a move failed: most targets do not
// exist yet, and a look at each cost a failing stat per file.
bool CCommitQueue::MoveIntoPlace(Entry& entry) {
  if (platform::MoveOpenFile(entry.file, entry.partialPath, entry.targetPath)) return true;
  if (platform::IsReadOnly(entry.targetPath) && platform::SetReadOnly(entry.targetPath, false) &&
      platform::MoveOpenFile(entry.file, entry.partialPath, entry.targetPath))
    return true;
  WriteLog(LogLevel::Info, "MoveOpenFile %s to %s failed, error msg:%s\n", entry.partialPath.c_str(),
           entry.targetPath.c_str(), GetLastErrorText().c_str());
  platform::SleepMs(kRetryPauseMs);
  return platform::MoveOpenFile(entry.file, entry.partialPath, entry.targetPath);
}

// Sync all, then move all, then mark all: no file takes its name before the
// whole batch's bytes are on disk, and none is marked before it has its name.
void CCommitQueue::Commit(std::vector<Entry>& batch) {
  std::vector<std::string> failed;
  std::vector<int> codes;
  std::vector<FileInfo> marked;
  std::vector<platform::File*> files;
  for (Entry& entry : batch) files.push_back(&entry.file);
  const bool synced = platform::FlushFilesToDisk(files.data(), files.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    Entry& entry = batch[i];
    const bool placed = synced && MoveIntoPlace(entry);
    const int code = placed ? 0 : platform::LastErrorCode();
    entry.file.Close();
    if (placed) {
      marked.push_back(entry.entry);
      continue;
    }
    platform::SetLastErrorCode(code);
    WriteLog(LogLevel::Error, "FETCH URL::Failed to do SHMoveFileOperation: %s, to file name: %s, error: %s",
             entry.partialPath.c_str(), entry.targetPath.c_str(), GetLastErrorText().c_str());
    failed.push_back(entry.entry.name);
    codes.push_back(code);
  }
  if (m_record) m_record->MarkFilesDone(marked);
  if (failed.empty()) return;
  std::lock_guard<std::mutex> hold(m_lock);
  m_failed.insert(m_failed.end(), failed.begin(), failed.end());
  for (size_t i = 0; i < failed.size(); ++i) m_failureCodes[failed[i]] = codes[i];
}

}  // namespace VodoZorezire
