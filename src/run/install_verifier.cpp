// Verify and repair: every listed file and installed package item read
// against the release, on several threads.
#include "run/install_verifier.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "run/body_digest.h"
#include "run/file_download_pool.h"
#include "release/list_names.h"
#include "release/md5.h"
#include "run/package_items.h"
#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/sha256.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

constexpr const char* kEmptyInputMd5 = "D41D8CD98F00B204E9800998ECF8427E";
constexpr const char* kZeroMd5 = "00000000000000000000000000000000";
constexpr size_t kReadChunk = 1u << 20;
constexpr unsigned kProgressPollMs = 100;
constexpr size_t kMaxReaders = 8;
// What a verify found intact so far, under the list it read against.
constexpr const char* kVerifiedName = "/verify.done";
constexpr const char* kSetAsideSuffix = ".replaced";
// The window's channel tag in the game folder: ours, not the player's, so
// never reported as a file the release does not name.
constexpr const char* kWindowTagFile = "Data/xvedf";

std::string UpperHex(const char* hex) {
  std::string out = hex;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool Stopping(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// What one reading thread keeps from file to file: its buffer and its
// SHA-256 state, set up once instead of per file (over many small files the
// setting up cost as much as the reading). Each check starts its digests
// afresh, whatever the last one ended with.
class ContentReader {
 public:
  ContentCheck CheckFile(const std::string& path, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                         const std::atomic<bool>* stop);
  ContentCheck CheckItem(const std::string& path, const PackageItem& item, std::atomic<uint64_t>* bytesRead,
                         const std::atomic<bool>* stop);

 private:
  template <typename Take>
  ContentCheck ReadThrough(platform::File& file, uint64_t size, std::atomic<uint64_t>* bytesRead,
                           const std::atomic<bool>* stop, Take take);
  ContentCheck CheckSha256(platform::File& file, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                           const std::atomic<bool>* stop);
  ContentCheck CheckMd5(platform::File& file, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                        const std::atomic<bool>* stop);

  std::unique_ptr<char[]> m_buffer;
  size_t m_capacity = 0;
  std::unique_ptr<platform::Sha256> m_sha256;
};

// Reads the open file to its end in chunks, handing each to take; Stopped,
// Unreadable or Matches (all read).
template <typename Take>
ContentCheck ContentReader::ReadThrough(platform::File& file, uint64_t size, std::atomic<uint64_t>* bytesRead,
                                        const std::atomic<bool>* stop, Take take) {
  const size_t chunk = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(size, 1), kReadChunk));
  if (m_capacity < chunk) {
    m_buffer.reset(new char[chunk]);
    m_capacity = chunk;
  }
  uint64_t total = 0;
  for (;;) {
    if (Stopping(stop)) return ContentCheck::Stopped;
    const long long got = file.Read(m_buffer.get(), chunk);
    if (got < 0) return ContentCheck::Unreadable;
    if (got == 0) break;
    take(m_buffer.get(), static_cast<size_t>(got));
    total += static_cast<uint64_t>(got);
    if (bytesRead) bytesRead->fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
    if (total >= size) break;  // its size was taken from the open file
  }
  return total == size ? ContentCheck::Matches : ContentCheck::Differs;
}

ContentCheck ContentReader::CheckItem(const std::string& path, const PackageItem& item,
                                      std::atomic<uint64_t>* bytesRead, const std::atomic<bool>* stop) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return ContentCheck::Unreadable;
  if (file.Size() != static_cast<int64_t>(item.size)) return ContentCheck::Differs;
  uLong crc = crc32(0L, Z_NULL, 0);
  const ContentCheck read = ReadThrough(file, item.size, bytesRead, stop, [&](const char* data, size_t n) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
  });
  if (read != ContentCheck::Matches) return read;
  return static_cast<uint32_t>(crc) == item.crc ? ContentCheck::Matches : ContentCheck::Differs;
}

ContentCheck ContentReader::CheckFile(const std::string& path, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                                      const std::atomic<bool>* stop) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return ContentCheck::Unreadable;
  if (file.Size() != static_cast<int64_t>(entry.size)) return ContentCheck::Differs;
  // A list that names a SHA-256 is held to it alone, as a download is.
  return entry.sha256.empty() ? CheckMd5(file, entry, bytesRead, stop) : CheckSha256(file, entry, bytesRead, stop);
}

ContentCheck ContentReader::CheckSha256(platform::File& file, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                                        const std::atomic<bool>* stop) {
  if (!m_sha256) m_sha256.reset(new platform::Sha256);
  m_sha256->Reset();
  const ContentCheck read =
      ReadThrough(file, entry.size, bytesRead, stop, [&](const char* data, size_t n) { m_sha256->Update(data, n); });
  if (read != ContentCheck::Matches) return read;
  return Sha256Hex(m_sha256->Final()) == entry.sha256 ? ContentCheck::Matches : ContentCheck::Differs;
}

ContentCheck ContentReader::CheckMd5(platform::File& file, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                                     const std::atomic<bool>* stop) {
  const std::string listed = UpperHex(entry.md5);
  if (entry.size == 0)
    return listed == kZeroMd5 || listed == kEmptyInputMd5 ? ContentCheck::Matches : ContentCheck::Differs;
  CMD5 md5;
  const ContentCheck read =
      ReadThrough(file, entry.size, bytesRead, stop, [&](const char* data, size_t n) { md5.Update(data, n); });
  if (read != ContentCheck::Matches) return read;
  unsigned char digest[16];
  md5.Final(digest);
  return MD5ToHexString(digest) == listed ? ContentCheck::Matches : ContentCheck::Differs;
}

std::string Join(const std::string& dir, const std::string& name) { return dir + platform::NativeSeparator() + name; }

// ---- the record of a verify under way ----

// "list <digest>" then one intact name a line. Read when it was made
// against the same list; started afresh otherwise.
class VerifiedNames {
 public:
  VerifiedNames(const std::string& dlDir, const std::string& listDigest)
      : m_path(dlDir + kVerifiedName), m_header("list " + listDigest + "\n") {}

  void Load() {
    std::string text;
    platform::File in;
    if (in.Open(m_path, platform::File::ReadExisting)) {
      char buffer[65536];
      for (long long got; (got = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    }
    if (text.compare(0, m_header.size(), m_header) == 0) {
      for (size_t pos = m_header.size(); pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) break;  // a line cut short by a stop: read again
        m_names.insert(ListNameKey(text.substr(pos, end - pos)));
        pos = end + 1;
      }
      m_out.Open(m_path, platform::File::WriteAppend);
      return;
    }
    if (m_out.Open(m_path, platform::File::WriteTruncate)) m_out.Write(m_header.data(), m_header.size());
  }
  bool Known(const std::string& name) const { return !m_names.empty() && m_names.count(ListNameKey(name)) != 0; }
  // Each reading thread gathers its names in pending and hands them over
  // in blocks, so the threads meet here once a block rather than once a
  // file; the last hand-over writes whatever is left (a stop keeps what was
  // found).
  void Add(const std::string& name, std::string* pending) {
    pending->append(name).push_back('\n');
    if (pending->size() >= kBlock) Write(pending);
  }
  void Write(std::string* pending) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_out.IsOpen() && !pending->empty()) m_out.Write(pending->data(), pending->size());
    pending->clear();
  }
  void Forget() {
    m_out.Close();
    platform::DeleteFileAt(m_path);
  }

 private:
  std::string m_path;
  std::string m_header;

  static constexpr size_t kBlock = 16384;
  std::unordered_set<std::string> m_names;
  std::mutex m_lock;
  platform::File m_out;
};

// ---- one verify ----

class Verifier {
 public:
  Verifier(CDownloadContext* context, const std::string& listDigest)
      : m_context(context),
        m_files(context->Files()),
        m_target(context->TargetDir()),
        m_verified(context->DlDir(), listDigest) {}

  bool Run();

 private:
  struct Job {
    size_t index;
    bool package;
    uint64_t bytes;  // what reading it takes
    std::vector<PackageItem> items;
    bool hasItems = false;
  };

  // What one reading thread keeps across its files.
  struct Reading {
    ContentReader reader;
    std::string intact;  // names found intact, not yet in the record
  };

  void PlanJobs();
  void Work();
  void Check(const Job& job, Reading& reading);
  CheckedFile CheckFile(const FileInfo& entry, ContentReader& reader);
  CheckedFile CheckPackage(const Job& job, ContentReader& reader);
  bool ResumedIntact(const Job& job) const;
  void Watch(std::vector<std::thread>& workers);
  void Summarise();
  void FindUnlisted();
  void CollectUnlisted(const std::string& folder, const std::string& prefix,
                       const std::unordered_set<std::string>& listed, const std::unordered_set<std::string>& items);

  CDownloadContext* m_context;
  const std::vector<FileInfo>& m_files;
  std::string m_target;
  VerifiedNames m_verified;
  std::vector<Job> m_jobs;
  std::vector<CheckedFile> m_results;
  std::vector<char> m_resumed;
  std::atomic<size_t> m_next{0};
  std::atomic<size_t> m_finishedWorkers{0};
  std::mutex m_endLock;
  std::condition_variable m_ended;
  std::atomic<uint64_t> m_bytesRead{0};
  std::atomic<bool> m_stop{false};
  // The list index of a file being read, for the progress line; kNone
  // before the first.
  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::atomic<size_t> m_currentIndex{kNone};
  std::vector<std::string> m_unlisted;  // the player's own files, as found
};

void Verifier::PlanJobs() {
  double totalKB = 0;
  for (size_t i = 0; i < m_files.size(); ++i) {
    const FileInfo& entry = m_files[i];
    if (entry.name.empty() || !IsSafeListName(entry.name)) continue;  // never installed
    Job job{i, false, entry.size, {}, false};
    // An archive at its name is read as the file it is; one that is gone
    // was unpacked, and its items are read instead.
    if (IsListedPackageArchive(entry.name) && !platform::PathExists(Join(m_target, entry.name))) {
      job.package = true;
      job.hasItems = ReadPackageItems(m_context->DlDir(), entry.name, &job.items);
      job.bytes = 0;
      for (const PackageItem& item : job.items) job.bytes += item.size;
    }
    totalKB += static_cast<double>(job.bytes) / 1024;
    m_jobs.push_back(std::move(job));
  }
  m_context->SetTotalKB(totalKB);
  m_context->SetFileCount(static_cast<uint32_t>(m_jobs.size()));
}

// What stands at the name is looked at first, without opening it: only a
// regular file is read. Opening a pipe would wait for a writer that never
// comes (and a device may never end), so anything else is damaged unread.
CheckedFile Verifier::CheckFile(const FileInfo& entry, ContentReader& reader) {
  CheckedFile found;
  const std::string path = Join(m_target, entry.name);
  const platform::PathInfo standing = platform::LookAt(path);
  switch (standing.kind) {
    case platform::PathKind::File:
      break;
    case platform::PathKind::Missing:
      found.finding = Finding::Missing;
      found.why = "missing";
      return found;
    case platform::PathKind::Folder:
      found.finding = Finding::Damaged;
      found.setAside = true;
      found.why = "a folder stands at its name";
      return found;
    case platform::PathKind::Link:
      // The repair's fetch replaces the link itself, never what it points to.
      found.finding = Finding::Damaged;
      found.why = "a link stands at its name";
      return found;
    case platform::PathKind::Other:
      found.finding = Finding::Damaged;
      found.setAside = true;
      found.why = "a pipe, socket or device stands at its name";
      return found;
  }
  if (standing.size != static_cast<int64_t>(entry.size)) {
    found.finding = Finding::Damaged;
    found.why = "size differs";
    return found;
  }
  switch (reader.CheckFile(path, entry, &m_bytesRead, &m_stop)) {
    case ContentCheck::Matches:
      break;
    case ContentCheck::Differs:
      found.finding = Finding::Damaged;
      found.why = platform::FileSize64(path) == static_cast<int64_t>(entry.size) ? "content differs" : "size differs";
      break;
    case ContentCheck::Unreadable:
      found.finding = platform::PathExists(path) ? Finding::Damaged : Finding::Missing;
      found.why = found.finding == Finding::Missing ? "missing" : "unreadable";
      break;
    case ContentCheck::Stopped:
      found.why = "stopped";
      break;
  }
  return found;
}

// An unpacked archive is intact when every item it installed reads as the
// archive recorded it. Without its item list nothing vouches for the items:
// it counts as missing, and a repair fetches and unpacks it again.
CheckedFile Verifier::CheckPackage(const Job& job, ContentReader& reader) {
  CheckedFile found;
  if (!job.hasItems) {
    found.finding = Finding::Missing;
    found.why = "no list of what it installed";
    return found;
  }
  for (const PackageItem& item : job.items) {
    const std::string path = Join(m_target, item.name);
    const platform::PathKind standing = platform::LookAt(path).kind;
    if (standing == platform::PathKind::Missing || standing == platform::PathKind::Folder) {
      found.finding = Finding::Missing;
      found.why = "item " + item.name + " missing";
      return found;
    }
    if (standing != platform::PathKind::File) {  // never opened: see CheckFile
      found.finding = Finding::Damaged;
      found.why = "item " + item.name + " damaged";
      return found;
    }
    const ContentCheck check = reader.CheckItem(path, item, &m_bytesRead, &m_stop);
    if (check == ContentCheck::Stopped) {
      found.why = "stopped";
      return found;
    }
    if (check != ContentCheck::Matches) {
      found.finding = Finding::Damaged;
      found.why = "item " + item.name + " damaged";
      return found;
    }
  }
  return found;
}

// Found intact by the verify this one resumes, and still of its size. A
// packed archive is never taken so: intact bytes are not an install.
bool Verifier::ResumedIntact(const Job& job) const {
  const FileInfo& entry = m_files[job.index];
  if (!m_verified.Known(entry.name) || (!job.package && IsListedPackageArchive(entry.name))) return false;
  if (job.package) return job.hasItems && FirstItemOutOfPlace(m_target, job.items).empty();
  const platform::PathInfo standing = platform::LookAt(Join(m_target, entry.name));
  return standing.kind == platform::PathKind::File && standing.size == static_cast<int64_t>(entry.size);
}

void Verifier::Check(const Job& job, Reading& reading) {
  const FileInfo& entry = m_files[job.index];
  m_currentIndex.store(job.index, std::memory_order_relaxed);
  if (ResumedIntact(job)) {
    m_bytesRead.fetch_add(job.bytes, std::memory_order_relaxed);
    m_results[job.index].name = entry.name;
    m_resumed[job.index] = 1;
    return;
  }
  CheckedFile found = job.package ? CheckPackage(job, reading.reader) : CheckFile(entry, reading.reader);
  if (Stopping(&m_stop)) return;
  found.name = entry.name;
  found.listIndex = job.index;
  found.fetchBytes = entry.size;
  // An archive still at its name has not put its items in place (the
  // updater program leaves archives packed; an unpacking that failed keeps
  // its archive): what it holds is missing from the game.
  if (found.finding == Finding::Intact && !job.package && IsListedPackageArchive(entry.name)) {
    found.finding = Finding::Missing;
    found.why = "never unpacked: its items are not installed";
    found.fetchBytes = 0;
    found.unpackOnly = true;
  }
  if (found.finding == Finding::Intact) {
    m_verified.Add(entry.name, &reading.intact);
  } else {
    WriteLog(LogLevel::Error, "VERIFY::%s: %s\n", entry.name.c_str(), found.why.c_str());
  }
  m_results[job.index] = std::move(found);
}

// A pause is seen between files here, and within a file at its next chunk
// once the watch passes it on.
void Verifier::Work() {
  Reading reading;
  for (size_t at; !Stopping(&m_stop) && (at = m_next.fetch_add(1)) < m_jobs.size();) {
    if (m_context->IsStopRequested()) m_stop.store(true);
    Check(m_jobs[at], reading);
  }
  m_verified.Write(&reading.intact);
}

// The reading's progress, in bytes, for the window and the console; a pause
// of the run stops the workers at their next chunk.
void Verifier::Watch(std::vector<std::thread>& workers) {
  uint64_t reported = 0;
  for (bool running = true; running;) {
    running = m_finishedWorkers.load() < workers.size();
    if (m_context->IsStopRequested()) m_stop.store(true);
    const uint64_t read = m_bytesRead.load(std::memory_order_relaxed);
    m_context->AddCompletedKB(static_cast<double>(read - reported) / 1024);
    reported = read;
    const size_t index = m_currentIndex.load(std::memory_order_relaxed);
    const std::string name = index == kNone ? std::string() : m_files[index].name;
    CDownloadContext::OnItemProgress(name, static_cast<uint32_t>(index == kNone ? 0 : index), m_context);
    if (!running) break;
    // The last worker's end wakes the watch at once: a short verify does not
    // wait out a poll.
    std::unique_lock<std::mutex> hold(m_endLock);
    m_ended.wait_for(hold, std::chrono::milliseconds(kProgressPollMs),
                     [&] { return m_finishedWorkers.load() >= workers.size(); });
  }
  for (std::thread& worker : workers) worker.join();
}

// A listed name is the release's whether a file or a folder stands there
// (a folder at a file's name is reported with that file), so only the names
// the list does not know are looked at: over many files those looks were
// most of what this pass cost.
void Verifier::CollectUnlisted(const std::string& folder, const std::string& prefix,
                               const std::unordered_set<std::string>& listed,
                               const std::unordered_set<std::string>& items) {
  std::vector<std::string> names;
  if (!platform::ListDirectory(folder, &names)) return;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string relative = prefix + name;
    const std::string key = ListNameKey(relative);
    const std::string path = Join(folder, name);
    if (prefix.empty() && key == ListNameKey("DL")) continue;  // the work folder
    if (key == ListNameKey(kWindowTagFile)) continue;
    if (listed.count(key)) continue;
    if (platform::IsDirectory(path) && !platform::IsLink(path)) {
      CollectUnlisted(path, relative + "/", listed, items);
      continue;
    }
    if (items.count(key)) continue;
    const size_t cut = relative.size() > 4 ? relative.size() - 4 : 0;
    if (relative.compare(cut, std::string::npos, ".tmp") == 0 && listed.count(ListNameKey(relative.substr(0, cut))))
      continue;  // a listed file's partial download
    m_unlisted.push_back(relative);
  }
}

// The names the release does not know, gathered while the workers read:
// the listing needs nothing they find, and no longer waits for the last of
// them.
void Verifier::FindUnlisted() {
  std::unordered_set<std::string> listed, items;
  listed.reserve(m_files.size());
  for (const FileInfo& entry : m_files) listed.insert(ListNameKey(entry.name));
  for (const Job& job : m_jobs)
    for (const PackageItem& item : job.items) items.insert(ListNameKey(item.name));
  CollectUnlisted(m_target, std::string(), listed, items);
}

void Verifier::Summarise() {
  VerifyReport& report = m_context->Report();
  for (const Job& job : m_jobs) {
    CheckedFile& found = m_results[job.index];
    if (m_resumed[job.index]) ++report.resumedIntact;
    switch (found.finding) {
      case Finding::Intact:
        ++report.intact;
        continue;
      case Finding::Damaged:
        ++report.damaged;
        break;
      case Finding::Missing:
        ++report.missing;
        break;
    }
    report.repairBytes += found.fetchBytes;
    report.wrong.push_back(found);
  }
  report.unlisted.insert(report.unlisted.end(), m_unlisted.begin(), m_unlisted.end());
  report.checked = true;
  WriteLog(LogLevel::Info, "VERIFY::%llu intact, %llu damaged, %llu missing, %zu not in the release\n",
           static_cast<unsigned long long>(report.intact), static_cast<unsigned long long>(report.damaged),
           static_cast<unsigned long long>(report.missing), report.unlisted.size());
}

bool Verifier::Run() {
  PlanJobs();
  m_results.assign(m_files.size(), CheckedFile());
  m_resumed.assign(m_files.size(), 0);
  m_verified.Load();
  // Small files wait on the disk more than on the digest: more reads in
  // flight than cores keep a cold disk busy, while a large file is one job.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const size_t count = std::min<size_t>({2 * cores, kMaxReaders, std::max<size_t>(m_jobs.size(), 1)});
  std::vector<std::thread> workers;
  for (size_t i = 0; i < count; ++i)
    workers.emplace_back([this] {
      Work();
      std::lock_guard<std::mutex> hold(m_endLock);
      m_finishedWorkers.fetch_add(1);
      m_ended.notify_all();
    });
  FindUnlisted();
  Watch(workers);
  if (Stopping(&m_stop)) {
    WriteLog(LogLevel::Info, "VERIFY::Stopped; what was found intact is kept for the next verify\n");
    return false;
  }
  Summarise();
  return true;
}

}  // namespace

ContentCheck CheckFileContent(const std::string& path, const FileInfo& entry, std::atomic<uint64_t>* bytesRead,
                              const std::atomic<bool>* stop) {
  ContentReader reader;
  return reader.CheckFile(path, entry, bytesRead, stop);
}

bool VerifyInstallation(CDownloadContext* context, const std::string& listDigest) {
  context->SetState(DOWNLOAD_STATE_VERIFYING);
  WriteLog(LogLevel::Info, "Start verifying the installed files...\n");
  Verifier verifier(context, listDigest);
  return verifier.Run();
}

void ForgetVerifyProgress(CDownloadContext* context) { platform::DeleteFileAt(context->DlDir() + kVerifiedName); }

namespace {

// A folder (or a pipe, socket or device) at a file's name goes to a free
// name beside it, whole: never deleted, it may be the player's.
bool SetAside(const std::string& path) {
  const char* what = platform::LookAt(path).kind == platform::PathKind::Folder ? "a folder" : "no regular file";
  for (int n = 1; n <= 100; ++n) {
    const std::string aside = path + kSetAsideSuffix + (n == 1 ? std::string() : "." + std::to_string(n));
    if (platform::LookAt(aside).kind != platform::PathKind::Missing) continue;
    if (!platform::MoveFolder(path, aside)) break;
    WriteLog(LogLevel::Info, "REPAIR::%s is %s where a file belongs; renamed it to %s\n", path.c_str(), what,
             aside.c_str());
    return true;
  }
  WriteLog(LogLevel::Error, "REPAIR::%s is %s where a file belongs, and could not be renamed!\n", path.c_str(), what);
  return false;
}

}  // namespace

std::vector<FileInfo> RepairList(CDownloadContext* context) {
  std::vector<FileInfo> fetch;
  for (const CheckedFile& found : context->Report().wrong) {
    if (found.unpackOnly) continue;
    if (found.setAside) SetAside(Join(context->TargetDir(), found.name));
    fetch.push_back(context->Files()[found.listIndex]);
  }
  return fetch;
}

void MarkVerifiedIntact(CDownloadContext* context) {
  CDownloadStateFile* record = context->StateFile();
  if (!record) return;
  std::vector<char> wrong(context->Files().size(), 0);
  for (const CheckedFile& found : context->Report().wrong) wrong[found.listIndex] = 1;
  std::vector<FileInfo> intact;
  for (size_t i = 0; i < context->Files().size(); ++i) {
    const FileInfo& entry = context->Files()[i];
    if (!wrong[i] && !entry.name.empty() && IsSafeListName(entry.name)) intact.push_back(entry);
  }
  record->MarkFilesDone(intact);
}

bool ReadBackFetched(CDownloadContext* context, const std::vector<FileInfo>& fetched,
                     const std::function<bool(const std::vector<FileInfo>&)>& fetchAgain) {
  auto mismatching = [&](const std::vector<FileInfo>& files) {
    std::vector<FileInfo> bad;
    for (const FileInfo& entry : files) {
      // An unpacked archive is checked by its unpacking, item by item.
      const std::string path = Join(context->TargetDir(), entry.name);
      const platform::PathKind standing = platform::LookAt(path).kind;
      if (IsListedPackageArchive(entry.name) && standing == platform::PathKind::Missing) continue;
      if (standing != platform::PathKind::File ||
          CheckFileContent(path, entry, nullptr, nullptr) != ContentCheck::Matches)
        bad.push_back(entry);
    }
    return bad;
  };
  std::vector<FileInfo> bad = mismatching(fetched);
  if (bad.empty()) return true;
  for (const FileInfo& entry : bad)
    WriteLog(LogLevel::Error, "REPAIR::%s does not read back as fetched; fetching it once more\n", entry.name.c_str());
  if (!fetchAgain(bad)) return false;
  bad = mismatching(bad);
  for (const FileInfo& entry : bad) {
    WriteLog(LogLevel::Error,
             "REPAIR::%s failed its check twice right after a clean fetch: the disk or the memory of this computer "
             "may be at fault\n",
             entry.name.c_str());
    context->Report().suspect.push_back(entry.name);
  }
  return bad.empty();
}

}  // namespace VodoZorezire
