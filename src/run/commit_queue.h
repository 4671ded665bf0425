// Finished files on their way to their final names, in batches.
//
// A file may stand at its final name, where the next run takes it without
// reading it, or be marked in the completion record, only once its bytes are
// on disk. A sync per file costs a journal commit per file, which on a
// client of tens of thousands of small files is most of the run. So a worker
// hands its checked partial file over with its handle still open and goes on
// with the next file; this queue's thread takes whatever has gathered, syncs
// it at once (on Linux one syncfs per batch: a sync per file costs a journal
// commit each, measured three times the whole run's time without syncs on a
// set of 8 KiB files; on Windows FlushFileBuffers per handle, while the
// handles are still open), and only then moves the batch to its names and
// marks it, in one append to the record.
//
// Why move only after the sync rather than move at once and mark later: a
// file at its final name is accepted without reading it, by this program and
// by the player, so nothing unsynced may ever stand there. A process that
// ends before a batch is committed leaves complete partial files; the next
// run checks each one's MD5 before it takes its name. A file whose digest
// failed never gets here.
#pragma once

#include <condition_variable>
#include <map>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/download_context.h"
#include "platform/files.h"

namespace VodoZorezire {

class CCommitQueue {
 public:
  // record: where committed files are marked done; null marks nothing.
  explicit CCommitQueue(CDownloadStateFile* record);
  // Commits what is still waiting, then ends the thread.
  ~CCommitQueue();
  CCommitQueue(const CCommitQueue&) = delete;
  CCommitQueue& operator=(const CCommitQueue&) = delete;

  // Takes a checked partial file, open for writing, to be moved over target
  // and marked as the list entry names it. Waits while a full batch is
  // already waiting.
  void Add(platform::File file, const std::string& partialPath, const std::string& targetPath, const FileInfo& entry);
  // The same for a name without a list entry: marked bare.
  void Add(platform::File file, const std::string& partialPath, const std::string& targetPath, const std::string& name);
  // Returns once every file added so far is committed or has failed.
  void Drain();
  // The names whose sync or move failed since the last call; each stays a
  // complete partial file, checked by its MD5 when a run meets it again.
  std::vector<std::string> TakeFailed();
  // The system's code of the failed move of name (0 when none is known),
  // for telling the player why; kept until the queue ends.
  int FailureCode(const std::string& name) const;

 private:
  struct Entry {
    platform::File file;
    std::string partialPath;
    std::string targetPath;
    FileInfo entry;
  };

  void Loop();
  void Commit(std::vector<Entry>& batch);
  static bool MoveIntoPlace(Entry& entry);

  CDownloadStateFile* m_record;
  mutable std::mutex m_lock;
  // Separate waits, so that a worker's add wakes the commit thread only
  // when a batch starts or fills, not at every file of its window.
  std::condition_variable m_work;  // the commit thread
  std::condition_variable m_room;  // workers waiting to add
  std::condition_variable m_done;  // drains
  std::vector<Entry> m_waiting;
  std::vector<std::string> m_failed;
  std::map<std::string, int> m_failureCodes;
  uint64_t m_added = 0;
  uint64_t m_committed = 0;
  bool m_draining = false;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace VodoZorezire
