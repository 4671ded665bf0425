// The download log: one file per run, its buffered entries and their
// flusher.
#include "support/download_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/files.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFlushPeriod = std::chrono::seconds(1);
constexpr size_t kFileBuffer = 1 << 16;
// A run of a long list writes tens of megabytes of log, and every run
// writes its own: a run starts by keeping the logs of the last runs within
// a cap, this run's counted, and deleting the rest.
constexpr size_t kKeptRunLogs = 5;
constexpr int64_t kKeptEarlierLogBytes = int64_t{64} << 20;  // the previous run's log is kept whatever its size
constexpr char kLogPrefix[] = "dl_";
constexpr char kLogSuffix[] = ".log";

struct LogState {
  std::mutex lock;
  bool enabled = true;
  bool consoleCopy = true;
  FILE* file = nullptr;
  // enabled && file, readable without the lock: a line is formatted before
  // the lock is taken, so that the workers' lines wait on each other only
  // for their copy into the buffer, and not at all when nothing is written.
  std::atomic<bool> writing{false};
  std::string path;
  std::ofstream capture;
  std::streambuf* savedCoutBuffer = nullptr;
  // Buffered entries (see BufferedLogScope): how many scopes are open, what
  // waits in the buffers, and the thread that flushes it every second.
  int bufferedScopes = 0;
  uint64_t flusherGeneration = 0;  // a flusher ends when it changes
  bool dirty = false;
  Clock::time_point lastFlush;
  std::condition_variable flusherWake;
  std::thread flusher;
};

void NoteWriting(LogState& s) { s.writing.store(s.enabled && s.file, std::memory_order_relaxed); }

LogState& State() {
  static LogState* state = new LogState();  // outlives every thread at exit
  return *state;
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

void StartCapture(LogState& s) {
  platform::LocalTime t = platform::GetLocalTimeNow();
  char name[128];
  std::snprintf(name, sizeof name, "patch%clog%cpatcher.qmx1.pack..%.4d-%.2d-%.2d(%.2d.%.2d.%.2d).log",
                platform::NativeSeparator(), platform::NativeSeparator(), t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  s.capture.open(name, std::ios::out | std::ios::trunc);
  if (!s.capture.is_open()) {
    s.capture.clear();
    return;
  }
  s.savedCoutBuffer = std::cout.rdbuf(s.capture.rdbuf());
}

void FlushLocked(LogState& s) {
  if (s.file) std::fflush(s.file);
  if (s.consoleCopy) std::fflush(stdout);
  s.dirty = false;
  s.lastFlush = Clock::now();
}

void FlushEverySecond(LogState& s, uint64_t generation) {
  std::unique_lock<std::mutex> hold(s.lock);
  while (s.flusherGeneration == generation) {
    s.flusherWake.wait_for(hold, kFlushPeriod);
    if (s.dirty) FlushLocked(s);
  }
}

void EndCapture(LogState& s) {
  if (!s.capture.is_open() || !s.capture.good()) return;
  std::cout.rdbuf(s.savedCoutBuffer);
  s.savedCoutBuffer = nullptr;
  s.capture.close();
}

bool IsRunLogName(const std::string& name) {
  const size_t prefix = sizeof kLogPrefix - 1, suffix = sizeof kLogSuffix - 1;
  return name.size() > prefix + suffix && name.compare(0, prefix, kLogPrefix) == 0 &&
         name.compare(name.size() - suffix, suffix, kLogSuffix) == 0;
}

// The earlier runs' logs in dir, newest first: their names carry the start
// stamp, year first, so the name order is the order of the runs.
std::vector<std::string> EarlierRunLogs(const std::string& dir, const std::string& current) {
  std::vector<std::string> names;
  platform::ListDirectory(dir, &names);
  std::vector<std::string> logs;
  for (const std::string& name : names)
    if (IsRunLogName(name) && name != current) logs.push_back(name);
  std::sort(logs.rbegin(), logs.rend());
  return logs;
}

// Keeps the newest earlier logs while they fit in the count and the size
// cap, and deletes every older one: a run's log is gone only once all that
// came before it are.
void PruneRunLogs(const std::string& dir, const std::string& current) {
  size_t kept = 0;
  int64_t keptBytes = 0;
  bool keeping = true;
  for (const std::string& name : EarlierRunLogs(dir, current)) {
    const std::string path = dir + name;
    const int64_t size = std::max<int64_t>(platform::FileSize64(path), 0);
    keeping = keeping && kept + 1 < kKeptRunLogs && (kept == 0 || keptBytes + size <= kKeptEarlierLogBytes);
    if (keeping) {
      ++kept;
      keptBytes += size;
    } else {
      platform::DeleteFileAt(path);
    }
  }
}

}  // namespace

void OpenLog(const std::string& dlDir, const std::string& startStamp) {
  std::string dir = dlDir + "/Logs" + "/";
  if (!platform::PathExists(dir)) CreateParentDirectories(dir);
  const std::string name = kLogPrefix + startStamp + kLogSuffix;
  std::string path = dir + name;
  LogState& s = State();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.enabled) return;
    PruneRunLogs(dir, name);
    if (s.file) {  // a run that never closed its log: finish it first
      EndCapture(s);
      std::fclose(s.file);
      s.file = nullptr;
    }
    StartCapture(s);
    s.path = path;
    s.file = platform::OpenTextForAppend(path);
    if (s.file) std::setvbuf(s.file, nullptr, _IOFBF, kFileBuffer);
    NoteWriting(s);
  }
  WriteLog(LogLevel::Info, "Download Log Start ...\n");
  WriteLog(LogLevel::Info, "VodoZorezireer Version: %s\n", "1.0.0");
}

void WriteLog(LogLevel level, const char* format, ...) {
  LogState& s = State();
  if (!s.writing.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  const platform::LocalTime t = platform::GetLocalTimeNow();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.enabled || !s.file) return;
  if (s.consoleCopy) std::fwrite(message.data(), 1, message.size(), stdout);
  std::fprintf(s.file, "%.2d.%.2d.%.2d%s", t.hour, t.minute, t.second,
               level == LogLevel::Error ? ":[Error]" : ":[Info]");
  std::fwrite(message.data(), 1, message.size(), s.file);
  if (s.bufferedScopes == 0 || level == LogLevel::Error || Clock::now() - s.lastFlush >= kFlushPeriod)
    FlushLocked(s);
  else
    s.dirty = true;
}

BufferedLogScope::BufferedLogScope() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.bufferedScopes++ > 0) return;  // the last scope's end joined the flusher before
  s.lastFlush = Clock::now();
  const uint64_t generation = s.flusherGeneration;
  s.flusher = std::thread([&s, generation] { FlushEverySecond(s, generation); });
}

BufferedLogScope::~BufferedLogScope() {
  LogState& s = State();
  std::thread flusher;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (--s.bufferedScopes > 0) return;
    if (s.dirty) FlushLocked(s);
    ++s.flusherGeneration;
    flusher = std::move(s.flusher);
  }
  s.flusherWake.notify_all();
  if (flusher.joinable()) flusher.join();
}

void CloseLog() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.enabled || !s.file) return;
  EndCapture(s);
  std::fflush(s.file);
  std::fclose(s.file);
  s.file = nullptr;
  NoteWriting(s);
}

bool IsLogOpen() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.file != nullptr;
}

std::string CurrentLogPath() {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.path;
}

void SetLoggingEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.enabled = enabled;
  NoteWriting(s);
}

void SetLogConsoleCopy(bool enabled) {
  LogState& s = State();
  std::lock_guard<std::mutex> hold(s.lock);
  s.consoleCopy = enabled;
}

}  // namespace VodoZorezire
