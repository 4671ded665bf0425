#include "release_publisher.h"

#include <tinyxml2.h>
#include <zlib.h>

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
#include "release/md5.h"
#include "release/release_trust.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/disk.h"
#include "platform/errors.h"
#include "support/messages.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "block_maps.h"
#include "platform/sha256.h"
#include "release_history.h"
#include "source_scan.h"
#include "support/file_utils.h"

namespace tarvo_publish {

using VodoZorezire::Format;
using VodoZorezire::Tr;
using VodoZorezire::TrN;

namespace {

using VodoZorezire::CMD5;
using VodoZorezire::MD5ToHexString;

constexpr size_t kChunk = 1 << 20;

struct Entry {
  std::string relative;  // active code page, '/' separators
  std::string listName;  // code page 936, as lists carry names
  uint64_t size = 0;
  std::string md5;
  std::string sha256;
  bool linked = false;
  uint64_t modified = 0;  // the source's, when it was measured
  bool hashed = false;    // read this time, not taken from the digest cache
  std::string staged;     // where its new bytes wait to go into place; empty when it keeps its published file
  PublishedMap map;       // empty for a file too small to get one
};

std::string SystemError() { return platform::SystemErrorMessage(platform::LastErrorCode()); }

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
  return StoreBlockMap(Join(options.outputDir, kFilesFolder), entry.sha256, map.Finish(), entry.map, error);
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
           KeepBlockMap(filesDir, target, entry.sha256, entry.map, error);
  entry.hashed = true;
  if (!StageFile(options, source, staged, entry, buffer, error)) {
    platform::DeleteFileAt(staged);
    return false;
  }
  entry.staged = staged;
  return true;
}

// Moves a staged file over its published name in one step, so that a server
// never hands out half a file.
bool PlaceEntry(const std::string& filesDir, const Entry& entry, std::string& error) {
  if (entry.staged.empty()) return true;
  const std::string target = Join(filesDir, entry.relative);
  if ((platform::IsDirectory(target) && !DeleteTree(target)) || !platform::MoveReplace(entry.staged, target, true)) {
    error = Format(Tr("cannot replace %s: %s"), target.c_str(), SystemError().c_str());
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

bool WriteGzip(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb9");
  if (!file) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    const unsigned part = static_cast<unsigned>(std::min<size_t>(bytes.size() - at, 1u << 24));
    ok = gzwrite(file, bytes.data() + at, part) == static_cast<int>(part);
    at += part;
  }
  return gzclose(file) == Z_OK && ok;
}

// Writes a file of the release's index (list, signature, seed) beside the
// release; it goes live by PlaceStaged, so a server already hosting OUT
// never hands out half a list or half a seed.
bool StageText(const std::string& staged, const std::string& bytes, bool gzip, std::string& error) {
  if (gzip ? WriteGzip(staged, bytes) : WriteWhole(staged, bytes)) return true;
  error = Format(Tr("cannot write %s: %s"), staged.c_str(), SystemError().c_str());
  return false;
}

bool PlaceStaged(const std::string& staged, const std::string& path, std::string& error) {
  if (platform::MoveReplace(staged, path)) return true;
  error = Format(Tr("cannot write %s: %s"), path.c_str(), SystemError().c_str());
  return false;
}

std::string ListDocument(const std::vector<Entry>& files) {
  tinyxml2::XMLPrinter printer;
  printer.PushDeclaration("xml version=\"1.0\" encoding=\"GBK\"");
  printer.OpenElement("Root");
  printer.OpenElement("Exist");
  for (size_t i = 0; i < files.size(); ++i) {
    printer.OpenElement("File");
    printer.PushAttribute("id", static_cast<uint64_t>(i));
    printer.PushAttribute("name", files[i].listName.c_str());
    printer.PushAttribute("size", files[i].size);
    printer.PushAttribute("md5", files[i].md5.c_str());
    printer.PushAttribute("sha256", files[i].sha256.c_str());
    // Read by downloaders that rebuild a changed file from an older copy;
    // other readers pass over them.
    if (!files[i].map.name.empty()) {
      printer.PushAttribute("blockmap", files[i].map.name.c_str());
      printer.PushAttribute("blockmapsha256", files[i].map.sha256.c_str());
    }
    printer.CloseElement();
  }
  printer.CloseElement();
  printer.CloseElement();
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

std::vector<std::string> FilesUrls(const PublishOptions& options) {
  std::vector<std::string> urls{options.baseUrl + "/" + kFilesFolder};
  for (const std::string& mirror : options.mirrorUrls) urls.push_back(mirror + "/" + kFilesFolder);
  return urls;
}

// The first Http element names the release's own server, the only one an
// older downloader reads; the mirrors follow it in the order given.
std::string SeedDocument(const std::vector<std::string>& filesUrls, uint64_t listSize, const std::string& listMd5,
                         bool signedList) {
  tinyxml2::XMLPrinter printer;
  printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
  printer.OpenElement("Root");
  printer.OpenElement("Server");
  for (const std::string& url : filesUrls) {
    printer.OpenElement("Http");
    printer.PushAttribute("url", url.c_str());
    printer.CloseElement();
  }
  printer.CloseElement();
  printer.OpenElement("Exist");
  printer.OpenElement("File");
  printer.PushAttribute("name", kListFileName);
  printer.PushAttribute("size", listSize);
  printer.PushAttribute("md5", listMd5.c_str());
  printer.CloseElement();
  printer.CloseElement();
  if (signedList) {
    printer.OpenElement("Signature");
    printer.PushAttribute("name", kSignatureFileName);
    printer.CloseElement();
  }
  printer.CloseElement();
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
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
    error = Format(Tr("cannot create %s: %s"), stagingDir.c_str(), SystemError().c_str());
    return false;
  }
  return true;
}

// Whether the source can be published into the output: it is a folder, and
// neither lies inside the other where they really are (through links and
// dots too). Nothing is written yet.
bool CheckFolders(const PublishOptions& options, std::string& error) {
  if (!platform::IsDirectory(options.sourceDir)) {
    error = Format(Tr("not a folder: %s"), options.sourceDir.c_str());
    return false;
  }
  error = FolderOverlapProblem(options.sourceDir, options.outputDir);
  return error.empty();
}

// The output's files folder, made when missing.
bool PrepareFilesFolder(const std::string& filesDir, std::string& error) {
  VodoZorezire::CreateParentDirectories(filesDir + platform::NativeSeparator());
  if (!platform::IsDirectory(filesDir)) {
    error = Format(Tr("cannot create %s: %s"), filesDir.c_str(), SystemError().c_str());
    return false;
  }
  return true;
}

// Names every file of the source that no release can carry: a pipe would
// hold the publish forever, a device never ends.
bool RefuseUnpublishable(const SourceTree& tree, std::string& error) {
  if (tree.refused.empty()) return true;
  error = "the source holds files that are not regular files; remove them and publish again:";
  for (const std::string& refused : tree.refused) error += "\n  " + refused;
  return false;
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
    entry.listName = platform::ActiveToCp936(entry.relative);
    if (entry.listName.empty())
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

unsigned WorkerCount(int requested, size_t fileCount) {
  unsigned threads = requested > 0 ? static_cast<unsigned>(requested) : std::thread::hardware_concurrency();
  threads = std::max(1u, std::min<unsigned>(threads, 16));
  if (fileCount < threads) threads = std::max<unsigned>(1, static_cast<unsigned>(fileCount));
  return threads;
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

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// The signature of the compressed list's exact bytes.
bool StageSignature(const PublishOptions& options, const std::string& listPath, const std::string& staged,
                    std::string& error) {
  VodoZorezire::ReleaseTerms terms;
  terms.product = VodoZorezire::kReleaseProduct;
  terms.release = options.release;
  terms.expires = options.expires;
  const std::string comment =
      VodoZorezire::FormatReleaseTerms(terms, static_cast<int64_t>(std::time(nullptr)), kListFileName);
  const std::string signature = VodoZorezire::SignData(options.key, ReadWhole(listPath), comment);
  return StageText(staged, signature, false, error);
}

// The release's index as staged files: the list, its signature, and the
// seed that names the list's size and digest (and the signature).
struct StagedIndex {
  std::string list, signature, seed;
};

bool StageIndex(const PublishOptions& options, const std::string& stagingDir, const std::vector<Entry>& files,
                StagedIndex& index, std::string& error) {
  index.list = Join(stagingDir, kListFileName);
  index.signature = options.sign ? Join(stagingDir, kSignatureFileName) : std::string();
  index.seed = Join(stagingDir, kSeedFileName);
  if (!StageText(index.list, ListDocument(files), true, error)) return false;
  if (options.sign && !StageSignature(options, index.list, index.signature, error)) return false;
  unsigned char digest[16];
  VodoZorezire::GetFileMD5(index.list.c_str(), digest);
  const int64_t listSize = platform::FileSize64(index.list);
  const std::string seed =
      SeedDocument(FilesUrls(options), static_cast<uint64_t>(listSize), MD5ToHexString(digest), options.sign);
  return StageText(index.seed, seed, false, error);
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

// Everything is staged: the files go into place, then the list that names
// them and its signature, then the seed, so a seed never names what is not
// yet there. The digest cache leaves OUT until the publish has finished,
// so that one stopped half-way leaves none that could vouch for a file it
// did not write.
bool PlaceRelease(const PublishOptions& options, const std::string& filesDir, const SourceTree& tree,
                  const std::vector<Entry>& files, const StagedIndex& index, std::string& error) {
  platform::DeleteFileAt(Join(options.outputDir, kDigestCacheName));
  if (!PlaceFolders(filesDir, tree.folders, error)) return false;
  for (const Entry& entry : files)
    if (!PlaceEntry(filesDir, entry, error)) return false;
  if (!PlaceStaged(index.list, Join(options.outputDir, kListFileName), error)) return false;
  const std::string signaturePath = Join(options.outputDir, kSignatureFileName);
  if (options.sign && !PlaceStaged(index.signature, signaturePath, error)) return false;
  // A signature of an earlier publish would sign another list.
  if (!options.sign) platform::DeleteFileAt(signaturePath);
  return PlaceStaged(index.seed, Join(options.outputDir, kSeedFileName), error);
}

void CountPublished(const std::vector<Entry>& files, PublishResult& result) {
  result.fileCount = files.size();
  for (const Entry& entry : files) {
    result.totalBytes += entry.size;
    if (entry.linked) ++result.linkedCount;
    if (entry.hashed) result.changes.hashed.push_back(entry.relative);
  }
}

// What the release before named, from its live list, and the digests the
// publish before measured.
void LoadHistory(const PublishOptions& options, const std::string& stagingDir, ListedFiles& before, DigestCache& cache,
                 PublishResult& result) {
  result.changes.hadEarlierRelease =
      ReadLiveList(Join(options.outputDir, kListFileName), Join(stagingDir, "list.xml"), before);
  const std::string cachePath = Join(options.outputDir, kDigestCacheName);
  cache = LoadDigestCache(cachePath);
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
  // The maps this release names stay with its files.
  ListedFiles kept = now;
  for (const Entry& entry : files)
    if (!entry.map.name.empty()) kept[entry.map.name] = ListedFile{};
  return DeleteUnlisted(filesDir, kept, before, result.changes.deleted, result.error);
}

}  // namespace

// Every file is read and staged before anything of the live release
// changes: a source file that cannot be read (or is held open by another
// program) fails the publish with the release as it was and the staging
// removed. New and changed files then go into place before the list that
// names them; files only the release before names stay for the clients that
// are still fetching it, until the next publish.
PublishResult PublishRelease(const PublishOptions& given) {
  PublishResult result;
  const uint64_t startTime = platform::UnixTimeToFileTime(std::time(nullptr));
  const PublishOptions options = Resolved(given);
  const std::string filesDir = Join(options.outputDir, kFilesFolder);
  const std::string stagingDir = Join(options.outputDir, kStagingFolder);
  SourceTree tree;
  std::vector<Entry> files;
  ListedFiles before;
  DigestCache cache;
  StagedIndex index;
  if (CheckFolders(options, result.error) && CollectFiles(options, tree, files, result.error) &&
      PrepareFilesFolder(filesDir, result.error) && PrepareStaging(stagingDir, result.error)) {
    LoadHistory(options, stagingDir, before, cache, result);
    if (StageFiles(options, filesDir, stagingDir, cache, files, result.error) &&
        StageIndex(options, stagingDir, files, index, result.error) &&
        PlaceRelease(options, filesDir, tree, files, index, result.error) &&
        FinishRelease(options, filesDir, files, before, startTime, result)) {
      CountPublished(files, result);
    }
    DeleteTree(stagingDir);
  }
  return result;
}

std::string BaseUrlProblem(const std::string& url, const char* option) {
  std::string scheme;
  for (const char c : url.substr(0, url.find("://")))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t hostAt = url.find("://") == std::string::npos ? 0 : url.find("://") + 3;
  const size_t hostEnd = url.find('/', hostAt);
  if ((scheme != "http" && scheme != "https") || hostAt == 0)
    return Format(Tr("%s must be an http:// or https:// URL: %s"), option, url.c_str());
  if (hostEnd == hostAt || hostAt == url.size()) return Format(Tr("%s names no host: %s"), option, url.c_str());
  // The files' address is the base with "/files/NAME" after it: a query or
  // a fragment would swallow that, and spaces are no part of a URL.
  for (const char c : url) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F)
      return Format(Tr("%s must not contain spaces or control characters: %s"), option, url.c_str());
    if (c == '?' || c == '#')
      return Format(Tr("%s must not have a query or fragment (the file names follow it): %s"), option, url.c_str());
  }
  return std::string();
}

}  // namespace tarvo_publish
