// The rebuild of one file by blocks: its map; the blocks a partial file of
// an earlier run already holds; those found in older copies; the missing
// runs fetched; then one pass in file order that copies the found blocks
// into place and hands every byte of the new file to the digest, so the
// whole-file check needs no second read of the file.
#include "run/delta_rebuild.h"

#include <algorithm>
#include <vector>

#include "run/body_digest.h"
#include "run/delta_runs.h"
#include "run/file_download_pool.h"
#include "net/fetch.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// Seconds without a byte before a map's fetch ends.
constexpr int kMapTimeLimit = 60;
// Bytes read and written in one step of the copies.
constexpr uint64_t kCopyStep = 4u << 20;

bool Why(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

std::string MapCachePath(const CDownloadContext* context, const FileInfo& file) {
  return context->DlDir() + platform::NativeSeparator() + "blockmaps" + platform::NativeSeparator() +
         file.blockMapSha256 + ".map";
}

bool SoundMap(const std::string& path, const FileInfo& file, BlockMap* map, std::string* why) {
  if (FileSha256Hex(path) != file.blockMapSha256) return Why(why, "the block map fails its digest");
  if (!ReadBlockMapFile(path, map, why)) return false;
  if (map->fileSize != file.size) return Why(why, "the block map is of another size of the file");
  return true;
}

bool ReadAt(platform::File& file, uint64_t offset, void* bytes, uint64_t length) {
  return file.Seek(static_cast<int64_t>(offset)) &&
         file.Read(bytes, static_cast<size_t>(length)) == static_cast<long long>(length);
}

// Where a block of the new file comes from: an older copy (its index in the
// input's list, and the offset there), or the partial file itself (kept
// from an earlier run, or fetched).
struct BlockSource {
  int copy = -1;
  int64_t offset = 0;
};

class Rebuild {
 public:
  Rebuild(CDownloadContext* context, const RebuildInput& input, DeltaStats* stats)
      : m_context(context), m_input(input), m_file(*input.file), m_partial(input.localPath + ".tmp"), m_stats(*stats) {}

  bool Run(std::string* why) {
    if (!LoadBlockMap(m_context, m_file, &m_map, &m_stats.mapBytes, why)) return false;
    m_done.assign(m_map.blocks.size(), 0);
    m_sources.assign(m_map.blocks.size(), BlockSource());
    CreateParentDirectories(m_partial);
    if (!KeepGoodBlocks()) return Why(why, "the partial file cannot be read");
    if (!FindInOlderCopies()) return Why(why, "stopped");
    if (!OpenPartial()) return Why(why, "the partial file cannot be written");
    if (!FetchMissing(why)) return false;
    return Assemble(why);
  }

 private:
  bool Stopping() const { return m_context->IsStopRequested(); }

  // Blocks a partial file of an earlier run already holds at their places
  // (a rebuild cut off by a pause or a kill, or a whole-file fetch cut off):
  // each is checked by its strong hash, not trusted, so the partial file
  // itself is the record of what is done and needs no journal beside it.
  bool KeepGoodBlocks() {
    const int64_t had = platform::FileSize64(m_partial);
    if (had > static_cast<int64_t>(m_file.size)) return platform::DeleteFileAt(m_partial);
    if (had <= 0) return true;
    platform::File in;
    if (!in.Open(m_partial, platform::File::ReadExisting)) return false;
    std::vector<uint8_t> bytes(m_map.blockSize);
    for (size_t i = 0; i < m_map.blocks.size() && !Stopping(); ++i) {
      const uint32_t length = m_map.BlockLength(i);
      if (m_map.BlockOffset(i) + length > static_cast<uint64_t>(had)) break;
      if (!ReadAt(in, m_map.BlockOffset(i), bytes.data(), length)) return false;
      if (StrongHashOf(bytes.data(), length) != m_map.blocks[i].strong) continue;
      m_done[i] = 1;
      m_stats.reusedBytes += length;
    }
    return true;
  }

  // Each older copy in turn is rolled over for the blocks still wanted; one
  // that cannot be read is passed over.
  bool FindInOlderCopies() {
    for (size_t c = 0; c < m_input.olderCopies.size() && Wanted() > 0; ++c) {
      std::vector<int64_t> found;
      if (!FindBlocks(m_map, m_input.olderCopies[c], &found, [this] { return !Stopping(); })) {
        if (Stopping()) return false;
        continue;
      }
      for (size_t i = 0; i < found.size(); ++i)
        if (!m_done[i] && m_sources[i].copy < 0 && found[i] != kBlockAbsent)
          m_sources[i] = {static_cast<int>(c), found[i]};
    }
    return true;
  }

  size_t Wanted() const {
    size_t wanted = 0;
    for (size_t i = 0; i < m_done.size(); ++i) wanted += !m_done[i] && m_sources[i].copy < 0;
    return wanted;
  }

  bool OpenPartial() {
    if (platform::IsReadOnly(m_partial)) platform::SetReadOnly(m_partial, false);
    platform::File out;
    return out.Open(m_partial, platform::File::WriteShared) && out.Reserve(static_cast<int64_t>(m_file.size));
  }

  bool FetchMissing(std::string* why) {
    std::vector<uint8_t> have(m_done);
    for (size_t i = 0; i < have.size(); ++i) have[i] = have[i] || m_sources[i].copy >= 0;
    const std::vector<BlockRun> runs = MissingRuns(m_map, have, kDeltaRunBytes);
    if (runs.empty()) return true;
    DeltaRunFetcher fetcher(m_context, m_file, m_map, m_partial, m_input.index);
    const bool fetched = fetcher.FetchAll(runs, &m_done, why);
    m_stats.fetchedBytes += fetcher.FetchedBytes();
    return fetched;
  }

  // Whether block next continues the stretch that block last ends: both in
  // the partial file, or both from one copy, back to back there too.
  bool Continues(size_t last, size_t next) const {
    const BlockSource& a = m_sources[last];
    const BlockSource& b = m_sources[next];
    if (m_done[last] || m_done[next]) return m_done[last] && m_done[next];
    return a.copy == b.copy && b.offset == a.offset + static_cast<int64_t>(m_map.blockSize);
  }

  // The one pass in file order: stretches of found blocks are copied into
  // place, stretches already there are read back; either way their bytes go
  // to the digest in the order they stand in the file.
  bool Assemble(std::string* why) {
    platform::File out, in;
    if (!out.Open(m_partial, platform::File::WriteShared) || !in.Open(m_partial, platform::File::ReadExisting))
      return Why(why, "the partial file cannot be opened");
    std::vector<platform::File> copies(m_input.olderCopies.size());
    std::vector<uint8_t> buffer(kCopyStep);
    const size_t stepBlocks = std::max<size_t>(1, kCopyStep / m_map.blockSize);
    if (m_input.digest) m_input.digest->Restart();
    for (size_t i = 0; i < m_map.blocks.size();) {
      if (Stopping()) return Why(why, "stopped");
      size_t end = i + 1;
      while (end < m_map.blocks.size() && end - i < stepBlocks && Continues(end - 1, end)) ++end;
      const uint64_t length = m_map.BlockOffset(end - 1) + m_map.BlockLength(end - 1) - m_map.BlockOffset(i);
      if (m_done[i]) {
        if (!ReadAt(in, m_map.BlockOffset(i), buffer.data(), length))
          return Why(why, "the partial file cannot be read");
      } else {
        if (!CopyStretch(copies, i, length, buffer)) return Why(why, "an older copy cannot be read");
        m_stats.reusedBytes += length;
        if (!out.Seek(static_cast<int64_t>(m_map.BlockOffset(i))) || !out.Write(buffer.data(), length))
          return Why(why, "the partial file cannot be written");
      }
      if (m_input.digest) m_input.digest->Add(buffer.data(), static_cast<size_t>(length));
      i = end;
    }
    return true;
  }

  bool CopyStretch(std::vector<platform::File>& copies, size_t first, uint64_t length, std::vector<uint8_t>& buffer) {
    const BlockSource& source = m_sources[first];
    platform::File& copy = copies[static_cast<size_t>(source.copy)];
    if (!copy.IsOpen() &&
        !copy.Open(m_input.olderCopies[static_cast<size_t>(source.copy)], platform::File::ReadExisting))
      return false;
    return ReadAt(copy, static_cast<uint64_t>(source.offset), buffer.data(), length);
  }

  CDownloadContext* m_context;
  const RebuildInput& m_input;
  const FileInfo& m_file;
  std::string m_partial;
  DeltaStats& m_stats;
  BlockMap m_map;
  std::vector<uint8_t> m_done;  // the block is in the partial file, checked
  std::vector<BlockSource> m_sources;
};

// A fetch of a name under a server's files, ended only while nothing arrives.
FetchRequest MapRequest(CDownloadContext* context, const std::string& server, const FileInfo& file,
                        const std::string& target) {
  FetchRequest request;
  request.context = context;
  request.url = FileUrl(server, file.blockMap);
  request.target = target;
  request.timeout = kMapTimeLimit;
  request.limits.timeoutOnStallOnly = true;
  request.limits.verify = [&file](const std::string& got) { return FileSha256Hex(got) == file.blockMapSha256; };
  return request;
}

}  // namespace

bool LoadBlockMap(CDownloadContext* context, const FileInfo& file, BlockMap* map, uint64_t* fetched, std::string* why) {
  if (file.blockMap.empty() || file.blockMapSha256.empty()) return Why(why, "the list names no block map");
  const std::string path = MapCachePath(context, file);
  if (platform::PathExists(path) && SoundMap(path, file, map, nullptr)) return true;
  CreateParentDirectories(path);
  for (size_t server : context->Servers().Order()) {
    if (context->IsStopRequested()) return Why(why, "stopped");
    FetchOutcome outcome;
    FetchRequest request = MapRequest(context, context->Servers().Url(server), file, path);
    request.outcome = &outcome;
    const bool kept = FetchURL(request);
    if (fetched) *fetched += static_cast<uint64_t>(std::max<int64_t>(outcome.bodyWritten, 0));
    if (kept) return SoundMap(path, file, map, why);
    if (outcome.result == FetchResult::Rejected)
      Why(why, "the block map fails its digest");
    else
      Why(why, "the block map could not be fetched");
  }
  return false;
}

bool EstimateDeltaBytes(const BlockMap& map, const std::string& oldPath, uint64_t* bytes) {
  std::vector<int64_t> sources;
  if (!FindBlocks(map, oldPath, &sources)) return false;
  *bytes = MissingBytes(map, sources);
  return true;
}

bool RebuildFromBlocks(CDownloadContext* context, const RebuildInput& input, DeltaStats* stats, std::string* why) {
  Rebuild rebuild(context, input, stats);
  return rebuild.Run(why);
}

bool CopyFileThrough(const std::string& from, const std::string& partial, BodyObserver* digest,
                     const std::function<bool()>& keepGoing) {
  platform::File in, out;
  if (!in.Open(from, platform::File::ReadExisting)) return false;
  if (platform::IsReadOnly(partial)) platform::SetReadOnly(partial, false);
  if (!out.Open(partial, platform::File::WriteTruncate)) return false;
  std::vector<uint8_t> buffer(kCopyStep);
  if (digest) digest->Restart();
  for (;;) {
    if (keepGoing && !keepGoing()) return false;
    const long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (!out.Write(buffer.data(), static_cast<size_t>(got))) return false;
    if (digest) digest->Add(buffer.data(), static_cast<size_t>(got));
  }
}

}  // namespace VodoZorezire
