// Staging: the source's files collected in list order, each read once
// (unless the digest cache vouches for it) and staged beside the release,
// then every staged file brought into place.
#include "publish/staging.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/disk.h"
#include "platform/errors.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "release/file_list.h"
#include "release/md5.h"
#include "run/body_digest.h"
#include "support/messages.h"

namespace tarvo_publish {

using VodoZorezire::Format;
using VodoZorezire::Tr;
using VodoZorezire::TrN;

namespace {

using VodoZorezire::CMD5;

using VodoZorezire::MD5ToHexString;

constexpr size_t kChunk = 1 << 20;

// The engine's digest rule: an empty file has the all-zero digest (nothing
// is hashed), so a release must list that for it to verify.
std::string DigestText(CMD5& md5, uint64_t size) {
  unsigned char digest[16] = {};
  if (size > 0) md5.Final(digest);
  return MD5ToHexString(digest);
}

// Measures the source as it stands; before any byte is read, so that a file
// changed while it is read looks changed to the next publish as well.
bool MeasureSource(const std::string& source, Entry& entry, std::string& error) {
  platform::FileTimes times;
  const int64_t size = platform::FileSize64(source);
  if (size < 0 || !platform::GetFileTimes(source, &times)) {
    error = Format(Tr("cannot read %s: %s"), source.c_str(), SystemError().c_str());
    return false;
  }
  entry.size = static_cast<uint64_t>(size);
  entry.modified = times.modify;
  return true;
}

// A source file with the size and time the last publish measured, whose
// published form is still in place, keeps its digest and its published
// file untouched. A hard link is not kept when links are no longer wanted:
// the release must not change when the source is edited.
bool TakeFromCache(const PublishOptions& options, const DigestCache& cache, const std::string& target, Entry& entry) {
  const auto cached = cache.find(entry.relative);
  if (cached == cache.end()) return false;
  const CachedDigest& known = cached->second;
  if (known.modified == 0 || known.modified != entry.modified || known.size != entry.size) return false;
  if (known.linked && !options.linkFiles) return false;
  if (platform::IsDirectory(target) || platform::FileSize64(target) != static_cast<int64_t>(entry.size)) return false;
  entry.md5 = known.md5;
  entry.sha256 = known.sha256;
  entry.linked = known.linked;
  return true;
}

// Hard-links or copies the source to staged, digesting what it reads.
bool StageFile(const PublishOptions& options, const std::string& source, const std::string& staged, Entry& entry,
               std::vector<char>& buffer, std::string& error) {
  platform::DeleteFileAt(staged);
  entry.linked = options.linkFiles && platform::CreateHardLink(source, staged);
  platform::File in;
  if (!in.Open(source, platform::File::ReadExisting)) {
    error = Format(Tr("cannot read %s: %s"), source.c_str(), SystemError().c_str());
    return false;
  }
  platform::File out;
  if (!entry.linked && !out.Open(staged, platform::File::WriteTruncate)) {
    error = Format(Tr("cannot write %s: %s"), staged.c_str(), SystemError().c_str());
    return false;
  }
  CMD5 md5;
  platform::Sha256 sha256;
  // Measured before the read: a file grown past the mark while it is read
  // is mapped all the same once it is read again.
  const bool mapped = WantsBlockMap(entry.size);
  VodoZorezire::BlockMapBuilder map;
  uint64_t size = 0;
  for (;;) {
    const long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      error = Format(Tr("cannot read %s: %s"), source.c_str(), SystemError().c_str());
      return false;
    }
    if (got == 0) break;
    md5.Update(buffer.data(), static_cast<size_t>(got));
    sha256.Update(buffer.data(), static_cast<size_t>(got));
    if (mapped) map.Add(buffer.data(), static_cast<size_t>(got));
    if (!entry.linked && !out.Write(buffer.data(), static_cast<size_t>(got))) {
      error = Format(Tr("cannot write %s: %s"), staged.c_str(), SystemError().c_str());
      return false;
    }
    size += static_cast<uint64_t>(got);
  }
  entry.size = size;
  entry.md5 = DigestText(md5, size);
  entry.sha256 = VodoZorezire::Sha256Hex(sha256.Final());
  if (!mapped || !WantsBlockMap(size)) return true;
  return StoreBlockMap(Join(options.outputDir, kFilesFolder), staged + ".map", entry.sha256, map.Finish(), entry.map,
                       error);
}

// Readies one file for the release without touching the release: untouched
// when the digest cache vouches for it, else read whole and staged beside
// the release (on its volume), where it waits until every file is staged.
bool StageEntry(const PublishOptions& options, const std::string& filesDir, const std::string& staged,
                const DigestCache& cache, Entry& entry, std::vector<char>& buffer, std::string& error) {
  const std::string source = Join(options.sourceDir, entry.relative);
  const std::string target = Join(filesDir, entry.relative);
  if (!MeasureSource(source, entry, error)) return false;
  if (TakeFromCache(options, cache, target, entry))
    return !WantsBlockMap(entry.size) || entry.sha256.empty() ||
           KeepBlockMap(filesDir, staged + ".map", target, entry.sha256, entry.map, error);
  entry.hashed = true;
  if (!StageFile(options, source, staged, entry, buffer, error)) {
    platform::DeleteFileAt(staged);
    return false;
  }
  entry.staged = staged;
  return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Names every file of the source that no release can carry: a pipe would
// hold the publish forever, a device never ends.
bool RefuseUnpublishable(const SourceTree& tree, std::string& error) {
  if (tree.refused.empty()) return true;
  error = "the source holds files that are not regular files; remove them and publish again:";
  for (const std::string& refused : tree.refused) error += "\n  " + refused;
  return false;
}

unsigned WorkerCount(int requested, size_t fileCount) {
  unsigned threads = requested > 0 ? static_cast<unsigned>(requested) : std::thread::hardware_concurrency();
  threads = std::max(1u, std::min<unsigned>(threads, 16));
  if (fileCount < threads) threads = std::max<unsigned>(1, static_cast<unsigned>(fileCount));
  return threads;
}

}  // namespace

std::string SystemError() { return platform::SystemErrorMessage(platform::LastErrorCode()); }

// Deletes a folder of the release before with all it holds, so that a
// file of this release can take its name.
bool DeleteTree(const std::string& path) {
  if (!platform::IsDirectory(path)) return platform::DeleteFileAt(path);
  std::vector<std::string> names;
  if (!platform::ListDirectory(path, &names)) return false;
  for (const std::string& name : names)
    if (!DeleteTree(path + platform::NativeSeparator() + name)) return false;
  return platform::RemoveDirectoryAt(path);
}

// The folder where files are staged before they move into the release: on
// the release's volume, so that the move is one rename, and empty.
bool PrepareStaging(const std::string& stagingDir, std::string& error) {
  if (platform::PathExists(stagingDir)) DeleteTree(stagingDir);
  if (!platform::CreateDirectoryOne(stagingDir)) {
    error = Format(Tr("cannot create %s: %s"), stagingDir.c_str(), SystemError().c_str());
    return false;
  }
  return true;
}

// Every file of the source in list order, each with its name as the list
// will carry it; false when a name has no form in the list's code page, or
// a file is no regular file.
bool CollectFiles(const PublishOptions& options, SourceTree& tree, std::vector<Entry>& files, std::string& error) {
  if (!ScanSource(options.sourceDir, tree, error) || !RefuseUnpublishable(tree, error)) return false;
  for (const std::string& relative : tree.files) {
    files.emplace_back();
    files.back().relative = relative;
  }
  // Bytewise order gives every publish of the same tree the same ids.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
  // Every bad name of the tree at once: a maker renames them in one go.
  std::vector<std::string> refused;
  for (Entry& entry : files) {
    // Such a file could never be installed: on Windows the name opens the
    // device, and the downloader refuses it everywhere.
    if (entry.relative.compare(0, std::string(VodoZorezire::kBlockMapFolder).size() + 1,
                               std::string(VodoZorezire::kBlockMapFolder) + "/") == 0) {
      error = std::string("name is reserved for the release's block maps: ") + entry.relative;
      return false;
    }
    if (platform::HasDeviceSegment(entry.relative)) {
      refused.push_back(Format(Tr("name is reserved for a device on Windows: %s"), entry.relative.c_str()));
      continue;
    }
    // Told before any file is read; the list's writer refuses it too.
    if (platform::ActiveToCp936(entry.relative).empty())
      refused.push_back(
          Format(Tr("name cannot be written in code page 936, the list's encoding: %s"), entry.relative.c_str()));
  }
  if (refused.empty()) return true;
  error = Format(TrN("%zu file name cannot be published; nothing was published:",
                     "%zu file names cannot be published; nothing was published:", refused.size()),
                 refused.size());
  for (const std::string& line : refused) error += "\n  " + line;
  return false;
}

// Files are independent: hash and stage them on every processor. The first
// failure stops the rest and is the one reported; nothing is in place yet.
bool StageFiles(const PublishOptions& options, const std::string& filesDir, const std::string& stagingDir,
                const DigestCache& cache, std::vector<Entry>& files, std::string& firstError) {
  const unsigned threads = WorkerCount(options.threads, files.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  auto work = [&] {
    std::vector<char> buffer(kChunk);
    std::string error;
    for (size_t i; !failed.load() && (i = next.fetch_add(1)) < files.size();) {
      const std::string staged = Join(stagingDir, std::to_string(i));
      if (!StageEntry(options, filesDir, staged, cache, files[i], buffer, error)) {
        std::lock_guard<std::mutex> hold(errorLock);
        if (!failed.exchange(true)) firstError = error;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return !failed;
}

// Writes a file of the release's index (list, signature, seed) beside the
// release; it goes live by PlaceStaged, so a server already hosting OUT
// never hands out half a list or half a seed.
bool StageText(const std::string& staged, const std::string& bytes, bool gzip, std::string& error) {
  if (gzip ? VodoZorezire::DeflateFileList(bytes, staged) : WriteWhole(staged, bytes)) return true;
  error = Format(Tr("cannot write %s: %s"), staged.c_str(), SystemError().c_str());
  return false;
}

bool PlaceStaged(const std::string& staged, const std::string& path, std::string& error) {
  if (platform::MoveReplace(staged, path)) return true;
  error = Format(Tr("cannot write %s: %s"), path.c_str(), SystemError().c_str());
  return false;
}

// Moves a staged file over its published name in one step, so that a server
// never hands out half a file.
bool PlaceEntry(const std::string& filesDir, const Entry& entry, std::string& error) {
  if (!PlaceBlockMap(filesDir, entry.map, error)) return false;
  if (entry.staged.empty()) return true;
  const std::string target = Join(filesDir, entry.relative);
  if ((platform::IsDirectory(target) && !DeleteTree(target)) || !platform::MoveReplace(entry.staged, target, true)) {
    error = Format(Tr("cannot replace %s: %s"), target.c_str(), SystemError().c_str());
    return false;
  }
  return true;
}

// The folders of the source under the release's files folder, parents
// first; a file of the release before where this one has a folder cannot
// stay, and no list of this release names it.
bool PlaceFolders(const std::string& filesDir, const std::vector<std::string>& folders, std::string& error) {
  for (const std::string& folder : folders) {
    const std::string copy = Join(filesDir, folder);
    if (platform::PathExists(copy) && !platform::IsDirectory(copy)) platform::DeleteFileAt(copy);
    if (!platform::IsDirectory(copy) && !platform::CreateDirectoryOne(copy)) {
      error = Format(Tr("cannot create %s: %s"), copy.c_str(), SystemError().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace tarvo_publish
