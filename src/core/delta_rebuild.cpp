// The rebuild of one file by blocks: map, blocks on disk, fetched runs.
#include "core/delta_rebuild.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/body_digest.h"
#include "core/file_download_pool.h"
#include "net/fetch.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// Seconds without a byte before a map's or a run's fetch ends.
constexpr int kMapTimeLimit = 60;
// A run whose blocks fail their check this often (on any servers) ends the
// rebuild: the whole file is fetched instead.
constexpr int kRunAttempts = 2;

// Stores the text in why when one is given and always returns false, so a caller can fail and
// explain in one statement.
bool Why(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// The cached map sits under the work folder in blockmaps and is named by the digest the list gives
// for it, so a list with another map digest never finds an older map there.
std::string MapCachePath(const CDownloadContext* context, const FileInfo& file) {
  return context->DlDir() + platform::NativeSeparator() + "blockmaps" + platform::NativeSeparator() +
         file.blockMapSha256 + ".map";
}

// The digest is checked before the map is parsed, so only bytes that match the list are read as a
// map; the map's file size must then equal the listed size.
bool SoundMap(const std::string& path, const FileInfo& file, BlockMap* map, std::string* why) {
  if (FileSha256Hex(path) != file.blockMapSha256) return Why(why, "the block map fails its digest");
  if (!ReadBlockMapFile(path, map, why)) return false;
  if (map->fileSize != file.size) return Why(why, "the block map is of another size of the file");
  return true;
}

// A fetch of a name under a server's files, ended only while nothing arrives.
FetchRequest StallBoundRequest(CDownloadContext* context, const std::string& server, const std::string& name,
                               const std::string& target) {
  // The time limit counts only seconds without a byte, so a large run on a slow line is not cut
  // off while it still flows.
  FetchRequest request;
  request.context = context;
  request.url = FileUrl(server, name);
  request.target = target;
  request.timeout = kMapTimeLimit;
  request.limits.timeoutOnStallOnly = true;
  return request;
}

// One block's bytes from a file.
bool ReadAt(platform::File& file, uint64_t offset, std::vector<uint8_t>& bytes, uint32_t length) {
  // Resizes bytes to the block's length; false when the seek fails or fewer bytes come back, as
  // for a block past the end of the file.
  bytes.resize(length);
  return file.Seek(static_cast<int64_t>(offset)) && file.Read(bytes.data(), length) == static_cast<long long>(length);
}

class Rebuild {
 public:
  // m_file and m_stats are held by reference, so the FileInfo and the DeltaStats must outlive the
  // Rebuild; stats must not be null.
  Rebuild(CDownloadContext* context, const FileInfo& file, const std::string& localPath, int index, DeltaStats* stats)
      : m_context(context),
        m_file(file),
        m_path(localPath),
        m_partial(localPath + ".tmp"),
        m_index(index),
        m_stats(*stats) {}

  // Kept blocks are read before OpenPartial reserves the full size, which would otherwise hide how
  // far the partial really reached. m_out is closed before the runs are fetched, since each fetch
  // writes the partial itself and RunChecks reads it back.
  bool Run(std::string* why) {
    if (!LoadBlockMap(m_context, m_file, &m_map, &m_stats.mapBytes, why)) return false;
    m_done.assign(m_map.blocks.size(), false);
    CreateParentDirectories(m_partial);
    if (!KeepGoodBlocks() || !OpenPartial()) return Why(why, "the partial file cannot be written");
    if (!CopyFoundBlocks()) return Why(why, m_context->IsStopRequested() ? "stopped" : "the old file cannot be read");
    m_out.Close();
    return FetchMissingRuns(why);
  }

 private:
  // Blocks a partial file of an earlier run already holds at their places
  // (a rebuild cut off by a pause or a kill, or a whole-file fetch cut off):
  // they are checked, not trusted, and kept.
  bool KeepGoodBlocks() {
    const int64_t had = platform::FileSize64(m_partial);
    // No bytes in the partial means nothing to check.
    if (had <= 0) return true;
    platform::File in;
    if (!in.Open(m_partial, platform::File::ReadExisting)) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < m_map.blocks.size() && !m_context->IsStopRequested(); ++i) {
      const uint32_t length = m_map.BlockLength(i);
      // Offsets only grow, so the first block that reaches past the partial's end ends the scan:
      // with 1 MiB blocks and a 2.5 MiB partial, blocks 0 and 1 are checked and block 2 (ending at
      // 3 MiB) stops it.
      if (m_map.BlockOffset(i) + length > static_cast<uint64_t>(had)) break;
      if (!ReadAt(in, m_map.BlockOffset(i), bytes, length)) return false;
      // A block that fails its hash stays missing and is fetched later.
      if (StrongHashOf(bytes.data(), length) != m_map.blocks[i].strong) continue;
      m_done[i] = true;
      m_stats.reusedBytes += length;
    }
    return true;
  }

  bool OpenPartial() {
    // A read-only partial would refuse to be opened for writing.
    if (platform::IsReadOnly(m_partial)) platform::SetReadOnly(m_partial, false);
    return m_out.Open(m_partial, platform::File::WriteShared) && m_out.Reserve(static_cast<int64_t>(m_file.size));
  }

  bool CopyFoundBlocks() {
    // With no old file at the name there is nothing to copy, which is not a failure.
    if (platform::LookAt(m_path).kind != platform::PathKind::File) return true;
    std::vector<int64_t> sources;
    // sources gets, for each block, its offset in the old file or kBlockAbsent; the search goes on
    // only while no stop is requested.
    if (!FindBlocks(m_map, m_path, &sources, [this] { return !m_context->IsStopRequested(); })) return false;
    platform::File old;
    if (!old.Open(m_path, platform::File::ReadExisting)) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < m_map.blocks.size(); ++i) {
      // Blocks already kept from the partial are not copied again.
      if (m_done[i] || sources[i] == kBlockAbsent) continue;
      const uint32_t length = m_map.BlockLength(i);
      if (!ReadAt(old, static_cast<uint64_t>(sources[i]), bytes, length)) return false;
      if (!m_out.Seek(static_cast<int64_t>(m_map.BlockOffset(i))) || !m_out.Write(bytes.data(), length)) return false;
      m_done[i] = true;
      m_stats.reusedBytes += length;
    }
    return true;
  }

  // Runs of adjacent missing blocks, none over kDeltaRunBytes.
  std::vector<std::pair<size_t, size_t>> MissingRuns() const {
    std::vector<std::pair<size_t, size_t>> runs;
    // The blocks a run may hold, at least one even when a block is larger than kDeltaRunBytes: 4
    // MiB over 64 KiB blocks gives 64.
    const size_t most = std::max<size_t>(1, kDeltaRunBytes / m_map.blockSize);
    for (size_t i = 0; i < m_done.size(); ++i) {
      if (m_done[i]) continue;
      // Runs are half-open [first, end); a block joins the last run only when it directly follows
      // it and the run is still short of most. Missing blocks 3, 4, 5 and 9 give [3,6) and [9,10).
      if (!runs.empty() && runs.back().second == i && i - runs.back().first < most)
        ++runs.back().second;
      else
        runs.push_back({i, i + 1});
    }
    return runs;
  }

  bool FetchMissingRuns(std::string* why) {
    for (const auto& run : MissingRuns()) {
      // A stop is honoured between runs, so one run in flight is not cut.
      if (m_context->IsStopRequested()) return Why(why, "stopped");
      if (!FetchRun(run.first, run.second, why)) return false;
    }
    return true;
  }

  // The file's validator on a server, for If-Range, after a look that the
  // server has the file at its listed size (a mirror of another release has
  // not). False: the server is passed over for this file.
  bool ProbeServer(size_t server, std::string* validator) {
    // Only servers that passed are remembered, so a server passed over is probed again for the
    // next run.
    const auto known = m_validators.find(server);
    if (known != m_validators.end()) {
      *validator = known->second;
      return true;
    }
    double size = 0;
    SizeAnswer answer;
    if (!GetRemoteFileSize(FileUrl(m_context->Servers().Url(server), m_file.name), size, m_context, &answer))
      return false;
    if (size != static_cast<double>(m_file.size)) {
      WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::%s has another size on %s, not taking blocks from it\n", m_index,
               m_file.name.c_str(), m_context->Servers().Url(server).c_str());
      return false;
    }
    *validator = answer.validator;
    m_validators[server] = answer.validator;
    return true;
  }

  bool FetchRun(size_t first, size_t end, std::string* why) {
    // The run's bytes from the first block's start to the last block's end; the request's last
    // byte is inclusive, hence to - 1.
    const uint64_t from = m_map.BlockOffset(first);
    const uint64_t to = m_map.BlockOffset(end - 1) + m_map.BlockLength(end - 1);
    int failures = 0;
    // A server the probe passes over does not count toward kRunAttempts; only servers actually
    // asked do.
    for (size_t server : m_context->Servers().Order()) {
      std::string validator;
      if (m_context->IsStopRequested()) return Why(why, "stopped");
      if (!ProbeServer(server, &validator)) continue;
      FetchOutcome outcome;
      FetchRequest request = StallBoundRequest(m_context, m_context->Servers().Url(server), m_file.name, m_partial);
      request.rangeFirst = from;
      request.rangeLast = to - 1;
      // The body is written into the partial at the run's own offset, under the listed size and
      // the server's validator.
      request.limits.resourceSize = static_cast<int64_t>(m_file.size);
      request.limits.ifRange = validator;
      request.limits.inPlaceAt = static_cast<int64_t>(from);
      request.outcome = &outcome;
      const bool kept = FetchURL(request);
      // Bytes written count even when the run then fails; a negative count adds nothing.
      m_stats.fetchedBytes += static_cast<uint64_t>(std::max<int64_t>(outcome.bodyWritten, 0));
      if (kept && RunChecks(first, end)) return true;
      if (outcome.result == FetchResult::Stopped) return Why(why, "stopped");
      // A body that arrived whole but failed its hash marks the server suspect; a failed transfer
      // is only logged. Both count as one failure, so after two the whole file is fetched instead.
      if (kept) {
        m_context->Servers().MarkSuspect(server);
        WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Blocks of %s from %s failed their check\n", m_index,
                 m_file.name.c_str(), m_context->Servers().Url(server).c_str());
      } else {
        WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Range %llu-%llu of %s failed on %s (HTTP %d)\n", m_index,
                 static_cast<unsigned long long>(from), static_cast<unsigned long long>(to - 1), m_file.name.c_str(),
                 m_context->Servers().Url(server).c_str(), outcome.httpStatus);
      }
      if (++failures >= kRunAttempts) break;
    }
    return Why(why, "a run of blocks could not be fetched whole and sound");
  }

  // Reads each block of the run back from the partial and marks it done only when its strong hash
  // matches; the first mismatch or short read fails the run.
  bool RunChecks(size_t first, size_t end) {
    platform::File in;
    if (!in.Open(m_partial, platform::File::ReadExisting)) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = first; i < end; ++i) {
      const uint32_t length = m_map.BlockLength(i);
      if (!ReadAt(in, m_map.BlockOffset(i), bytes, length) ||
          StrongHashOf(bytes.data(), length) != m_map.blocks[i].strong)
        return false;
      m_done[i] = true;
    }
    return true;
  }

  CDownloadContext* m_context;
  const FileInfo& m_file;
  std::string m_path;
  std::string m_partial;
  int m_index;
  DeltaStats& m_stats;
  BlockMap m_map;
  std::vector<bool> m_done;
  platform::File m_out;
  // Filled by ProbeServer so each server's size is checked once per rebuild.
  std::map<size_t, std::string> m_validators;  // servers that have the file, by their validator of it
};

}  // namespace

// A cached map that passes SoundMap is used without a fetch; otherwise each server is tried in
// turn, and why keeps the last server's failure.
bool LoadBlockMap(CDownloadContext* context, const FileInfo& file, BlockMap* map, uint64_t* fetched, std::string* why) {
  if (file.blockMap.empty() || file.blockMapSha256.empty()) return Why(why, "the list names no block map");
  const std::string path = MapCachePath(context, file);
  if (platform::PathExists(path) && SoundMap(path, file, map, nullptr)) return true;
  CreateParentDirectories(path);
  for (size_t server : context->Servers().Order()) {
    if (context->IsStopRequested()) return Why(why, "stopped");
    FetchOutcome outcome;
    FetchRequest request = StallBoundRequest(context, context->Servers().Url(server), file.blockMap, path);
    // The fetch keeps the file only when its SHA-256 matches the list's digest for the map.
    request.limits.verify = [&file](const std::string& got) { return FileSha256Hex(got) == file.blockMapSha256; };
    request.outcome = &outcome;
    const bool kept = FetchURL(request);
    if (fetched) *fetched += static_cast<uint64_t>(std::max<int64_t>(outcome.bodyWritten, 0));
    // The first kept map ends the search, sound or not: no other server is asked.
    if (kept) return SoundMap(path, file, map, why);
    if (outcome.result == FetchResult::Rejected)
      Why(why, "the block map fails its digest");
    else
      Why(why, "the block map could not be fetched");
  }
  return false;
}

// FindBlocks runs here without a stop check; the estimate is the bytes of the blocks not found in
// the old file.
bool EstimateDeltaBytes(const BlockMap& map, const std::string& oldPath, uint64_t* bytes) {
  std::vector<int64_t> sources;
  if (!FindBlocks(map, oldPath, &sources)) return false;
  *bytes = MissingBytes(map, sources);
  return true;
}

// stats must not be null; the rebuild adds its counts to what it already holds.
bool RebuildFromBlocks(CDownloadContext* context, const FileInfo& file, const std::string& localPath, int index,
                       DeltaStats* stats, std::string* why) {
  Rebuild rebuild(context, file, localPath, index, stats);
  return rebuild.Run(why);
}

}  // namespace VodoZorezire
