#include "publish/release_publisher.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "run/body_digest.h"
#include "release/file_list.h"
#include "release/md5.h"
#include "release/seed_file.h"
#include "release/release_trust.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/disk.h"
#include "platform/errors.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "publish/release_history.h"
#include "platform/sha256.h"
#include "support/file_utils.h"

namespace tarvo_publish {

namespace {

using VodoZorezire::CMD5;
using VodoZorezire::MD5ToHexString;

constexpr size_t kChunk = 1 << 20;

struct Entry {
  std::string relative;  // active code page, '/' separators
  uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool linked = false;
  uint64_t modified = 0;  // the source's, when it was measured
  bool hashed = false;    // read this time, not taken from the digest cache
};

std::string SystemError() { return platform::SystemErrorMessage(platform::LastErrorCode()); }

// Collects every file under root (relative names) and mirrors its folders
// under mirror, in one pass. False with a message on the first failure.
// Folders are followed through links, so a link back up the tree would
// never end: a depth no game client has stops it.
constexpr int kMaxDepth = 64;

bool Walk(const std::string& root, const std::string& relative, const std::string& mirror, std::vector<Entry>& files,
          std::string& error, int depth = 0) {
  const std::string dir = relative.empty() ? root : Join(root, relative);
  if (depth > kMaxDepth) {
    error = "folders nested too deep (a link loop?): " + dir;
    return false;
  }
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, &names)) {
    error = "cannot list " + dir + ": " + SystemError();
    return false;
  }
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string path = Join(root, rel);
    if (platform::IsDirectory(path)) {
      const std::string copy = Join(mirror, rel);
      // A file of the release before where this release has a folder: it
      // cannot stay, and no list of this release names it.
      if (platform::PathExists(copy) && !platform::IsDirectory(copy)) platform::DeleteFileAt(copy);
      if (!platform::IsDirectory(copy) && !platform::CreateDirectoryOne(copy)) {
        error = "cannot create " + copy + ": " + SystemError();
        return false;
      }
      if (!Walk(root, rel, mirror, files, error, depth + 1)) return false;
    } else {
      Entry entry;
      entry.relative = rel;
      files.push_back(std::move(entry));
    }
  }
  return true;
}

// The engine's digest rule: an empty file has the all-zero digest (nothing
// is hashed), so a release must list that for it to verify.
std::string DigestText(CMD5& md5, uint64_t size) {
  unsigned char digest[16] = {};
  if (size > 0) md5.Final(digest);
  return MD5ToHexString(digest);
}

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

// Measures the source as it stands; before any byte is read, so that a file
// changed while it is read looks changed to the next publish as well.
bool MeasureSource(const std::string& source, Entry& entry, std::string& error) {
  platform::FileTimes times;
  const int64_t size = platform::FileSize64(source);
  if (size < 0 || !platform::GetFileTimes(source, &times)) {
    error = "cannot read " + source + ": " + SystemError();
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
    error = "cannot read " + source + ": " + SystemError();
    return false;
  }
  platform::File out;
  if (!entry.linked && !out.Open(staged, platform::File::WriteTruncate)) {
    error = "cannot write " + staged + ": " + SystemError();
    return false;
  }
  CMD5 md5;
  platform::Sha256 sha256;
  uint64_t size = 0;
  for (;;) {
    const long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      error = "cannot read " + source + ": " + SystemError();
      return false;
    }
    if (got == 0) break;
    md5.Update(buffer.data(), static_cast<size_t>(got));
    sha256.Update(buffer.data(), static_cast<size_t>(got));
    if (!entry.linked && !out.Write(buffer.data(), static_cast<size_t>(got))) {
      error = "cannot write " + staged + ": " + SystemError();
      return false;
    }
    size += static_cast<uint64_t>(got);
  }
  entry.size = size;
  entry.md5 = DigestText(md5, size);
  entry.sha256 = VodoZorezire::Sha256Hex(sha256.Final());
  return true;
}

// Brings one file into the release: untouched when the digest cache vouches
// for it, else staged beside the release and moved over its published name
// in one step, so that a server never hands out half a file.
bool PublishFile(const PublishOptions& options, const std::string& filesDir, const std::string& staged,
                 const DigestCache& cache, Entry& entry, std::vector<char>& buffer, std::string& error) {
  const std::string source = Join(options.sourceDir, entry.relative);
  const std::string target = Join(filesDir, entry.relative);
  if (!MeasureSource(source, entry, error)) return false;
  if (TakeFromCache(options, cache, target, entry)) return true;
  entry.hashed = true;
  if (!StageFile(options, source, staged, entry, buffer, error)) {
    platform::DeleteFileAt(staged);
    return false;
  }
  if ((platform::IsDirectory(target) && !DeleteTree(target)) || !platform::MoveReplace(staged, target, true)) {
    error = "cannot replace " + target + ": " + SystemError();
    platform::DeleteFileAt(staged);
    return false;
  }
  return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Writes to a temporary name first, then moves it into place, so a server
// already hosting OUT never hands out half a list or half a seed.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool gzip, std::string& error) {
  const std::string temp = path + ".new";
  if (!(gzip ? VodoZorezire::DeflateFileList(bytes, temp) : WriteWhole(temp, bytes)) ||
      !platform::MoveReplace(temp, path)) {
    error = "cannot write " + path + ": " + SystemError();
    platform::DeleteFileAt(temp);
    return false;
  }
  return true;
}

// The list's entries as the release format has them (names in the active
// code page: the format writes them in code page 936).
std::vector<VodoZorezire::FileInfo> ListEntries(const std::vector<Entry>& files) {
  std::vector<VodoZorezire::FileInfo> listed(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    listed[i].name = files[i].relative;
    listed[i].size = files[i].size;
    VodoZorezire::CopyMd5(listed[i], files[i].md5.c_str());
    listed[i].sha256 = files[i].sha256;
  }
  return listed;
}

std::vector<std::string> FilesUrls(const PublishOptions& options) {
  std::vector<std::string> urls{options.baseUrl + "/" + kFilesFolder};
  for (const std::string& mirror : options.mirrorUrls) urls.push_back(mirror + "/" + kFilesFolder);
  return urls;
}

bool IsInside(const std::string& path, const std::string& dir) {
  std::string a = VodoZorezire::NormalizeSeparators(path), b = VodoZorezire::NormalizeSeparators(dir);
  const char sep = platform::NativeSeparator();
  if (!a.empty() && a.back() != sep) a += sep;
  if (!b.empty() && b.back() != sep) b += sep;
  a = platform::CaseFoldedPath(a);
  b = platform::CaseFoldedPath(b);
  return a.compare(0, b.size(), b) == 0;
}

// The options with both folders absolute and without trailing separators,
// and the base URL without its trailing slashes.
PublishOptions Resolved(const PublishOptions& given) {
  PublishOptions options = given;
  options.sourceDir = VodoZorezire::MakeAbsolutePath(given.sourceDir);
  options.outputDir = VodoZorezire::MakeAbsolutePath(given.outputDir);
  while (!options.baseUrl.empty() && options.baseUrl.back() == '/') options.baseUrl.pop_back();
  for (std::string& mirror : options.mirrorUrls)
    while (!mirror.empty() && mirror.back() == '/') mirror.pop_back();
  for (std::string* dir : {&options.sourceDir, &options.outputDir})
    while (dir->size() > 1 && (dir->back() == '/' || dir->back() == '\\')) dir->pop_back();
  return options;
}

// The folder where files are staged before they move into the release: on
// the release's volume, so that the move is one rename, and empty.
bool PrepareStaging(const std::string& stagingDir, std::string& error) {
  if (platform::PathExists(stagingDir)) DeleteTree(stagingDir);
  if (!platform::CreateDirectoryOne(stagingDir)) {
    error = "cannot create " + stagingDir + ": " + SystemError();
    return false;
  }
  return true;
}

// Whether the source can be published into the output: it is a folder, the
// output does not lie inside it, and the output's files folder exists.
bool PrepareFolders(const PublishOptions& options, const std::string& filesDir, std::string& error) {
  if (!platform::IsDirectory(options.sourceDir)) {
    error = "not a folder: " + options.sourceDir;
    return false;
  }
  if (IsInside(options.outputDir, options.sourceDir)) {
    error = "the release folder must not lie inside the source folder";
    return false;
  }
  VodoZorezire::CreateParentDirectories(filesDir + platform::NativeSeparator());
  if (!platform::IsDirectory(filesDir)) {
    error = "cannot create " + filesDir + ": " + SystemError();
    return false;
  }
  return true;
}

// Every file of the source in list order, each with its name as the list
// will carry it; false when a name has no form in the list's code page.
bool CollectFiles(const PublishOptions& options, const std::string& filesDir, std::vector<Entry>& files,
                  std::string& error) {
  if (!Walk(options.sourceDir, std::string(), filesDir, files, error)) return false;
  // Bytewise order gives every publish of the same tree the same ids.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.relative < b.relative; });
  for (Entry& entry : files) {
    // Such a file could never be installed: on Windows the name opens the
    // device, and the downloader refuses it everywhere.
    if (platform::HasDeviceSegment(entry.relative)) {
      error = "name is reserved for a device on Windows: " + entry.relative;
      return false;
    }
    // Told before any file is copied; the list's writer refuses it too.
    if (platform::ActiveToCp936(entry.relative).empty()) {
      error = "name cannot be written in code page 936, the list's encoding: " + entry.relative;
      return false;
    }
  }
  return true;
}

unsigned WorkerCount(int requested, size_t fileCount) {
  unsigned threads = requested > 0 ? static_cast<unsigned>(requested) : std::thread::hardware_concurrency();
  threads = std::max(1u, std::min<unsigned>(threads, 16));
  if (fileCount < threads) threads = std::max<unsigned>(1, static_cast<unsigned>(fileCount));
  return threads;
}

// Files are independent: hash and copy them on every processor. The first
// failure stops the rest and is the one reported.
bool PublishFiles(const PublishOptions& options, const std::string& filesDir, const std::string& stagingDir,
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
      if (!PublishFile(options, filesDir, staged, cache, files[i], buffer, error)) {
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

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The signature of the compressed list's exact bytes, beside it.
bool WriteSignature(const PublishOptions& options, const std::string& listPath, std::string& error) {
  VodoZorezire::ReleaseTerms terms;
  terms.product = VodoZorezire::kReleaseProduct;
  terms.release = options.release;
  terms.expires = options.expires;
  const std::string signature = VodoZorezire::SignRelease(options.key, ReadWhole(listPath), terms,
                                                          static_cast<int64_t>(std::time(nullptr)), kListFileName);
  return ReplaceFile(Join(options.outputDir, kSignatureFileName), signature, false, error);
}

// The list first, then its signature, then the seed that names its size and
// digest (and the signature): a seed never names what is not yet there.
bool WriteListAndSeed(const PublishOptions& options, const std::vector<Entry>& files, std::string& error) {
  const std::string listPath = Join(options.outputDir, kListFileName);
  std::string list, unwritable;
  if (!VodoZorezire::FormatFileList(ListEntries(files), list, &unwritable)) {
    error = "name cannot be written in code page 936, the list's encoding: " + unwritable;
    return false;
  }
  if (!ReplaceFile(listPath, list, true, error)) return false;
  if (options.sign && !WriteSignature(options, listPath, error)) return false;
  // A signature of an earlier publish would sign another list.
  if (!options.sign) platform::DeleteFileAt(Join(options.outputDir, kSignatureFileName));
  unsigned char digest[16];
  VodoZorezire::GetFileMD5(listPath.c_str(), digest);
  VodoZorezire::FileInfo listRecord;
  listRecord.name = kListFileName;
  listRecord.size = static_cast<uint64_t>(platform::FileSize64(listPath));
  VodoZorezire::CopyMd5(listRecord, MD5ToHexString(digest).c_str());
  const std::string seed =
      VodoZorezire::FormatSeedFile(FilesUrls(options), listRecord, options.sign ? kSignatureFileName : "");
  return ReplaceFile(Join(options.outputDir, kSeedFileName), seed, false, error);
}

void CountPublished(const std::vector<Entry>& files, PublishResult& result) {
  result.fileCount = files.size();
  for (const Entry& entry : files) {
    result.totalBytes += entry.size;
    if (entry.linked) ++result.linkedCount;
    if (entry.hashed) result.changes.hashed.push_back(entry.relative);
  }
}

// What the release before named, from its live list; the digest cache is
// taken out of OUT until this publish has finished, so that a publish that
// stops half-way leaves none that could vouch for a file it did not write.
void LoadHistory(const PublishOptions& options, const std::string& stagingDir, ListedFiles& before, DigestCache& cache,
                 PublishResult& result) {
  result.changes.hadEarlierRelease =
      ReadLiveList(Join(options.outputDir, kListFileName), Join(stagingDir, "list.xml"), before);
  const std::string cachePath = Join(options.outputDir, kDigestCacheName);
  cache = LoadDigestCache(cachePath);
  platform::DeleteFileAt(cachePath);
}

ListedFiles Listed(const std::vector<Entry>& files) {
  ListedFiles listed;
  for (const Entry& entry : files) listed[entry.relative] = ListedFile{entry.size, entry.md5};
  return listed;
}

// A file modified this close to the publish's start may be modified again
// within the same tick of its file system's clock (FAT's is 2 s), keeping
// its size and time: its digest is not vouched for, and the next publish
// reads it again.
constexpr uint64_t kUnsettledFileTime = 3 * 10000000ull;

DigestCache CacheOf(const std::vector<Entry>& files, uint64_t startTime) {
  DigestCache cache;
  for (const Entry& entry : files) {
    const bool settled = entry.modified + kUnsettledFileTime < startTime;
    cache[entry.relative] =
        CachedDigest{entry.size, settled ? entry.modified : 0, entry.linked, entry.md5, entry.sha256};
  }
  return cache;
}

// Once the new list is live: the digests for the next publish, and the
// files that neither this release nor the one before names are deleted.
// Without an earlier list nothing is known of what clients may still be
// fetching, so nothing is deleted then.
bool FinishRelease(const PublishOptions& options, const std::string& filesDir, const std::vector<Entry>& files,
                   const ListedFiles& before, uint64_t startTime, PublishResult& result) {
  SaveDigestCache(Join(options.outputDir, kDigestCacheName), CacheOf(files, startTime));
  const ListedFiles now = Listed(files);
  CompareReleases(before, now, result.changes);
  if (!result.changes.hadEarlierRelease) return true;
  return DeleteUnlisted(filesDir, now, before, result.changes.deleted, result.error);
}

}  // namespace

// New and changed files go into place before the list that names them;
// files only the release before names stay for the clients that are still
// fetching it, until the next publish.
PublishResult PublishRelease(const PublishOptions& given) {
  PublishResult result;
  const uint64_t startTime = platform::UnixTimeToFileTime(std::time(nullptr));
  const PublishOptions options = Resolved(given);
  const std::string filesDir = Join(options.outputDir, kFilesFolder);
  const std::string stagingDir = Join(options.outputDir, kStagingFolder);
  std::vector<Entry> files;
  ListedFiles before;
  DigestCache cache;
  if (PrepareFolders(options, filesDir, result.error) && PrepareStaging(stagingDir, result.error)) {
    LoadHistory(options, stagingDir, before, cache, result);
    if (CollectFiles(options, filesDir, files, result.error) &&
        PublishFiles(options, filesDir, stagingDir, cache, files, result.error) &&
        WriteListAndSeed(options, files, result.error) &&
        FinishRelease(options, filesDir, files, before, startTime, result)) {
      CountPublished(files, result);
    }
    DeleteTree(stagingDir);
  }
  return result;
}

std::string BaseUrlProblem(const std::string& url) {
  std::string scheme;
  for (const char c : url.substr(0, url.find("://")))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t hostAt = url.find("://") == std::string::npos ? 0 : url.find("://") + 3;
  const size_t hostEnd = url.find('/', hostAt);
  if ((scheme != "http" && scheme != "https") || hostAt == 0)
    return "--base must be an http:// or https:// URL: " + url;
  if (hostEnd == hostAt || hostAt == url.size()) return "--base names no host: " + url;
  // The files' address is the base with "/files/NAME" after it: a query or
  // a fragment would swallow that, and spaces are no part of a URL.
  for (const char c : url) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F) return "--base must not contain spaces or control characters: " + url;
    if (c == '?' || c == '#') return "--base must not have a query or fragment (the file names follow it): " + url;
  }
  return std::string();
}

}  // namespace tarvo_publish
