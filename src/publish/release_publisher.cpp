// The publish from start to end: the folders checked, the history loaded,
// the files staged, then the list, its signature and the seed written, and
// the digest cache and the change report made for the next publish.
#include "publish/release_publisher.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "release/file_list.h"
#include "release/md5.h"
#include "release/seed_file.h"
#include "support/messages.h"
#include "release/release_trust.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "publish/release_history.h"
#include "publish/staging.h"
#include "support/file_utils.h"

namespace tarvo_publish {

using VodoZorezire::Format;
using VodoZorezire::Tr;

namespace {

using VodoZorezire::MD5ToHexString;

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
    error = Format(Tr("cannot write %s: %s"), path.c_str(), SystemError().c_str());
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

// Whether the source can be published into the output: it is a folder, the
// output does not lie inside it, and the output's files folder exists.
bool PrepareFolders(const PublishOptions& options, const std::string& filesDir, std::string& error) {
  if (!platform::IsDirectory(options.sourceDir)) {
    error = Format(Tr("not a folder: %s"), options.sourceDir.c_str());
    return false;
  }
  if (IsInside(options.outputDir, options.sourceDir)) {
    error = Tr("the release folder must not lie inside the source folder");
    return false;
  }
  VodoZorezire::CreateParentDirectories(filesDir + platform::NativeSeparator());
  if (!platform::IsDirectory(filesDir)) {
    error = Format(Tr("cannot create %s: %s"), filesDir.c_str(), SystemError().c_str());
    return false;
  }
  return true;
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
    error = Format(Tr("name cannot be written in code page 936, the list's encoding: %s"), unwritable.c_str());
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
