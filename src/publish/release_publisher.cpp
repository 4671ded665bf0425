// The publish from start to end: the folders checked, the history loaded,
// the files staged, the list, its signature and the seed staged through the
// release format's writers, everything placed, and the digest cache and the
// change report made for the next publish.
#include "publish/release_publisher.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "publish/release_history.h"
#include "publish/source_scan.h"
#include "publish/staging.h"
#include "release/file_list.h"
#include "release/md5.h"
#include "release/release_trust.h"
#include "release/seed_file.h"
#include "support/file_utils.h"
#include "support/messages.h"

namespace tarvo_publish {

using VodoZorezire::Format;
using VodoZorezire::Tr;

namespace {

using VodoZorezire::MD5ToHexString;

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

// The list's entries as the release format has them (names in the active
// code page: the format writes them in code page 936).
std::vector<VodoZorezire::FileInfo> ListEntries(const std::vector<Entry>& files) {
  std::vector<VodoZorezire::FileInfo> listed(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    listed[i].name = files[i].relative;
    listed[i].size = files[i].size;
    VodoZorezire::CopyMd5(listed[i], files[i].md5.c_str());
    listed[i].sha256 = files[i].sha256;
    listed[i].blockMap = files[i].map.name;
    listed[i].blockMapSha256 = files[i].map.sha256;
  }
  return listed;
}

std::vector<std::string> FilesUrls(const PublishOptions& options) {
  std::vector<std::string> urls{options.baseUrl + "/" + kFilesFolder};
  for (const std::string& mirror : options.mirrorUrls) urls.push_back(mirror + "/" + kFilesFolder);
  return urls;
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
  const std::string signature = VodoZorezire::SignRelease(options.key, ReadWhole(listPath), terms,
                                                          static_cast<int64_t>(std::time(nullptr)), kListFileName);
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
  std::string list, unwritable;
  if (!VodoZorezire::FormatFileList(ListEntries(files), list, &unwritable)) {
    error = Format(Tr("name cannot be written in code page 936, the list's encoding: %s"), unwritable.c_str());
    return false;
  }
  if (!StageText(index.list, list, true, error)) return false;
  if (options.sign && !StageSignature(options, index.list, index.signature, error)) return false;
  unsigned char digest[16];
  VodoZorezire::GetFileMD5(index.list.c_str(), digest);
  VodoZorezire::FileInfo listRecord;
  listRecord.name = kListFileName;
  listRecord.size = static_cast<uint64_t>(platform::FileSize64(index.list));
  VodoZorezire::CopyMd5(listRecord, MD5ToHexString(digest).c_str());
  const std::string seed =
      VodoZorezire::FormatSeedFile(FilesUrls(options), listRecord, options.sign ? kSignatureFileName : "");
  return StageText(index.seed, seed, false, error);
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
