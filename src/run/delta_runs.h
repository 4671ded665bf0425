// The missing runs of a rebuild by blocks: single-range requests, a few at
// once, each run tried on the servers in turn and its blocks checked by
// their strong hashes as they land in the partial file.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "release/block_map.h"
#include "run/download_context.h"

namespace VodoZorezire {

// Blocks [first, end) of the map: one request.
using BlockRun = std::pair<size_t, size_t>;

// Runs of the blocks not done, adjacent ones merged, none over mostBytes.
std::vector<BlockRun> MissingRuns(const BlockMap& map, const std::vector<uint8_t>& done, uint64_t mostBytes);

class DeltaRunFetcher {
 public:
  DeltaRunFetcher(CDownloadContext* context, const FileInfo& file, const BlockMap& map, std::string partial, int index);
  // Fetches the runs into the partial file at their places, kDeltaConcurrentRuns
  // at a time; marks each checked block in done. False, with why, when a run
  // could not be had whole and sound (the rest stop soon after).
  bool FetchAll(const std::vector<BlockRun>& runs, std::vector<uint8_t>* done, std::string* why);
  uint64_t FetchedBytes() const { return m_fetched.load(); }

 private:
  void Worker(const std::vector<BlockRun>& runs, std::vector<uint8_t>* done);
  bool FetchRun(const BlockRun& run, std::vector<uint8_t>* done, std::string* why);
  bool TryServer(size_t server, const BlockRun& run, std::vector<uint8_t>* done, bool* checkFailed);
  bool ProbeServer(size_t server, std::string* validator);
  bool RunChecks(const BlockRun& run, std::vector<uint8_t>* done) const;

  CDownloadContext* m_context;
  const FileInfo& m_file;
  const BlockMap& m_map;
  std::string m_partial;
  int m_index;
  std::atomic<size_t> m_next{0};
  std::atomic<bool> m_failed{false};
  std::atomic<uint64_t> m_fetched{0};
  std::mutex m_lock;                           // guards the three below
  std::map<size_t, std::string> m_validators;  // servers that have the file, by their validator of it
  std::set<size_t> m_refused;                  // servers with another size of the file
  std::string m_why;
};

}  // namespace VodoZorezire
