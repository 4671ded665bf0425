// The missing runs of a rebuild by blocks, fetched a few at once. A run
// goes to the servers in their order; a run whose blocks fail their check is
// asked once more (of the next server, or the same one when it is the only
// one), and a second failure ends the rebuild: the whole file is fetched.
#include "run/delta_runs.h"

#include <algorithm>
#include <thread>

#include "run/delta_rebuild.h"
#include "run/file_download_pool.h"
#include "net/fetch.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// Seconds without a byte before a run's fetch ends.
constexpr int kRunStallLimit = 60;
// Failed checks of one run's blocks (on any servers) that end the rebuild.
constexpr int kRunCheckFailures = 2;
// Rounds over the servers for a run whose requests fail outright.
constexpr int kRunRounds = 2;

bool ReadAt(platform::File& file, uint64_t offset, std::vector<uint8_t>& bytes, uint32_t length) {
  bytes.resize(length);
  return file.Seek(static_cast<int64_t>(offset)) && file.Read(bytes.data(), length) == static_cast<long long>(length);
}

}  // namespace

std::vector<BlockRun> MissingRuns(const BlockMap& map, const std::vector<uint8_t>& done, uint64_t mostBytes) {
  std::vector<BlockRun> runs;
  const size_t most = std::max<size_t>(1, mostBytes / map.blockSize);
  for (size_t i = 0; i < done.size(); ++i) {
    if (done[i]) continue;
    if (!runs.empty() && runs.back().second == i && i - runs.back().first < most)
      ++runs.back().second;
    else
      runs.push_back({i, i + 1});
  }
  return runs;
}

DeltaRunFetcher::DeltaRunFetcher(CDownloadContext* context, const FileInfo& file, const BlockMap& map,
                                 std::string partial, int index)
    : m_context(context), m_file(file), m_map(map), m_partial(std::move(partial)), m_index(index) {}

bool DeltaRunFetcher::FetchAll(const std::vector<BlockRun>& runs, std::vector<uint8_t>* done, std::string* why) {
  const size_t count = std::min<size_t>(kDeltaConcurrentRuns, runs.size());
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < count; ++i) helpers.emplace_back([this, &runs, done] { Worker(runs, done); });
  Worker(runs, done);
  for (std::thread& helper : helpers) helper.join();
  if (!m_failed && m_context->IsStopRequested()) m_why = "stopped";
  if (m_failed || m_context->IsStopRequested()) {
    if (why) *why = m_why;
    return false;
  }
  return true;
}

// Takes the next run until none is left or one failed.
void DeltaRunFetcher::Worker(const std::vector<BlockRun>& runs, std::vector<uint8_t>* done) {
  for (;;) {
    if (m_failed || m_context->IsStopRequested()) return;
    const size_t at = m_next.fetch_add(1);
    if (at >= runs.size()) return;
    std::string why;
    if (FetchRun(runs[at], done, &why)) continue;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_failed.exchange(true)) m_why = why;
  }
}

bool DeltaRunFetcher::FetchRun(const BlockRun& run, std::vector<uint8_t>* done, std::string* why) {
  int checkFailures = 0;
  const std::vector<size_t> order = m_context->Servers().Order();
  for (int round = 0; round < kRunRounds; ++round) {
    for (size_t server : order) {
      if (m_failed || m_context->IsStopRequested()) return false;
      bool checkFailed = false;
      if (TryServer(server, run, done, &checkFailed)) return true;
      if (checkFailed && ++checkFailures >= kRunCheckFailures) {
        *why = "a run of blocks failed its check twice";
        return false;
      }
    }
  }
  *why = "a run of blocks could not be fetched from any server";
  return false;
}

// One request of the run from one server. checkFailed: the server answered
// the range as asked, but the bytes are not the map's.
bool DeltaRunFetcher::TryServer(size_t server, const BlockRun& run, std::vector<uint8_t>* done, bool* checkFailed) {
  std::string validator;
  if (!ProbeServer(server, &validator)) return false;
  const std::string url = m_context->Servers().Url(server);
  const uint64_t from = m_map.BlockOffset(run.first);
  const uint64_t to = m_map.BlockOffset(run.second - 1) + m_map.BlockLength(run.second - 1);
  FetchOutcome outcome;
  FetchRequest request;
  request.context = m_context;
  request.url = FileUrl(url, m_file.name);
  request.target = m_partial;
  request.timeout = kRunStallLimit;
  request.limits.timeoutOnStallOnly = true;
  request.rangeFirst = from;
  request.rangeLast = to - 1;
  request.limits.resourceSize = static_cast<int64_t>(m_file.size);
  request.limits.ifRange = validator;
  request.limits.inPlaceAt = static_cast<int64_t>(from);
  request.outcome = &outcome;
  const bool kept = FetchURL(request);
  m_fetched += static_cast<uint64_t>(std::max<int64_t>(outcome.bodyWritten, 0));
  if (kept && RunChecks(run, done)) return true;
  if (kept) {
    *checkFailed = true;
    m_context->Servers().MarkSuspect(server);
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Blocks %zu-%zu of %s from %s failed their check\n", m_index,
             run.first, run.second - 1, m_file.name.c_str(), url.c_str());
  } else if (outcome.result != FetchResult::Stopped) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Range %llu-%llu of %s failed on %s (HTTP %d)\n", m_index,
             static_cast<unsigned long long>(from), static_cast<unsigned long long>(to - 1), m_file.name.c_str(),
             url.c_str(), outcome.httpStatus);
  }
  return false;
}

// The file's validator on a server, for If-Range, after a look that the
// server has the file at its listed size (a mirror of another release often
// has not). False: the server is passed over for this file.
bool DeltaRunFetcher::ProbeServer(size_t server, std::string* validator) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto known = m_validators.find(server);
    if (known != m_validators.end()) {
      *validator = known->second;
      return true;
    }
    if (m_refused.count(server)) return false;
  }
  double size = 0;
  SizeAnswer answer;
  const std::string url = m_context->Servers().Url(server);
  if (!GetRemoteFileSize(FileUrl(url, m_file.name), size, m_context, &answer)) return false;
  if (size != static_cast<double>(m_file.size)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::%s has another size on %s, not taking blocks from it\n", m_index,
             m_file.name.c_str(), url.c_str());
    std::lock_guard<std::mutex> hold(m_lock);
    m_refused.insert(server);
    return false;
  }
  *validator = answer.validator;
  std::lock_guard<std::mutex> hold(m_lock);
  m_validators[server] = answer.validator;
  return true;
}

bool DeltaRunFetcher::RunChecks(const BlockRun& run, std::vector<uint8_t>* done) const {
  platform::File in;
  if (!in.Open(m_partial, platform::File::ReadExisting)) return false;
  std::vector<uint8_t> bytes;
  for (size_t i = run.first; i < run.second; ++i) {
    const uint32_t length = m_map.BlockLength(i);
    if (!ReadAt(in, m_map.BlockOffset(i), bytes, length) ||
        StrongHashOf(bytes.data(), length) != m_map.blocks[i].strong)
      return false;
  }
  // Each run's own elements: no two threads write the same byte.
  for (size_t i = run.first; i < run.second; ++i) (*done)[i] = 1;
  return true;
}

}  // namespace VodoZorezire
