#include "release_publisher.h"

#include <tinyxml2.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/md5.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/disk.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/file_utils.h"

namespace tarvo_publish {

namespace {

using VodoZorezire::CMD5;
using VodoZorezire::MD5ToHexString;

constexpr size_t kChunk = 1 << 20;

struct Entry {
  std::string relative;  // active code page, '/' separators
  std::string listName;  // code page 936, as lists carry names
  uint64_t size = 0;
  std::string md5;
  bool linked = false;
};

std::string Join(const std::string& dir, const std::string& relative) {
  std::string path = dir + "/" + relative;
  // Only '/' is ours to change: on POSIX a backslash is part of a name.
  const char native = platform::NativeSeparator();
  for (char& c : path)
    if (c == '/') c = native;
  return path;
}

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

// Brings one file into the release and measures it: a hard link and one
// read for the digest, or a copy that digests what it writes.
bool PublishFile(const PublishOptions& options, const std::string& filesDir, Entry& entry, std::vector<char>& buffer,
                 std::string& error) {
  const std::string source = Join(options.sourceDir, entry.relative);
  const std::string target = Join(filesDir, entry.relative);
  if (platform::PathExists(target) && !platform::DeleteFileAt(target)) {
    error = "cannot replace " + target + ": " + SystemError();
    return false;
  }
  entry.linked = !options.copyFiles && platform::CreateHardLink(source, target);
  platform::File in;
  if (!in.Open(source, platform::File::ReadExisting)) {
    error = "cannot read " + source + ": " + SystemError();
    return false;
  }
  platform::File out;
  if (!entry.linked && !out.Open(target, platform::File::WriteTruncate)) {
    error = "cannot write " + target + ": " + SystemError();
    return false;
  }
  CMD5 md5;
  uint64_t size = 0;
  for (;;) {
    const long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      error = "cannot read " + source + ": " + SystemError();
      return false;
    }
    if (got == 0) break;
    md5.Update(buffer.data(), static_cast<size_t>(got));
    if (!entry.linked && !out.Write(buffer.data(), static_cast<size_t>(got))) {
      error = "cannot write " + target + ": " + SystemError();
      return false;
    }
    size += static_cast<uint64_t>(got);
  }
  entry.size = size;
  entry.md5 = DigestText(md5, size);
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

// Writes to a temporary name first, then moves it into place, so a server
// already hosting OUT never hands out half a list or half a seed.
bool ReplaceFile(const std::string& path, const std::string& bytes, bool gzip, std::string& error) {
  const std::string temp = path + ".new";
  if (!(gzip ? WriteGzip(temp, bytes) : WriteWhole(temp, bytes)) || !platform::MoveReplace(temp, path)) {
    error = "cannot write " + path + ": " + SystemError();
    platform::DeleteFileAt(temp);
    return false;
  }
  return true;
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
std::string SeedDocument(const std::vector<std::string>& filesUrls, uint64_t listSize, const std::string& listMd5) {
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
  printer.CloseElement();
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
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
    entry.listName = platform::ActiveToCp936(entry.relative);
    if (entry.listName.empty()) {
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
bool PublishFiles(const PublishOptions& options, const std::string& filesDir, std::vector<Entry>& files,
                  std::string& firstError) {
  const unsigned threads = WorkerCount(options.threads, files.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  auto work = [&] {
    std::vector<char> buffer(kChunk);
    std::string error;
    for (size_t i; !failed.load() && (i = next.fetch_add(1)) < files.size();) {
      if (!PublishFile(options, filesDir, files[i], buffer, error)) {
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

// The list first, then the seed that names its size and digest.
bool WriteListAndSeed(const PublishOptions& options, const std::vector<Entry>& files, std::string& error) {
  const std::string listPath = Join(options.outputDir, kListFileName);
  if (!ReplaceFile(listPath, ListDocument(files), true, error)) return false;
  unsigned char digest[16];
  VodoZorezire::GetFileMD5(listPath.c_str(), digest);
  const int64_t listSize = platform::FileSize64(listPath);
  const std::string seed = SeedDocument(FilesUrls(options), static_cast<uint64_t>(listSize), MD5ToHexString(digest));
  return ReplaceFile(Join(options.outputDir, kSeedFileName), seed, false, error);
}

void CountPublished(const std::vector<Entry>& files, PublishResult& result) {
  result.fileCount = files.size();
  for (const Entry& entry : files) {
    result.totalBytes += entry.size;
    if (entry.linked) ++result.linkedCount;
  }
}

}  // namespace

PublishResult PublishRelease(const PublishOptions& given) {
  PublishResult result;
  const PublishOptions options = Resolved(given);
  const std::string filesDir = Join(options.outputDir, kFilesFolder);
  std::vector<Entry> files;
  if (PrepareFolders(options, filesDir, result.error) && CollectFiles(options, filesDir, files, result.error) &&
      PublishFiles(options, filesDir, files, result.error) && WriteListAndSeed(options, files, result.error)) {
    CountPublished(files, result);
  }
  return result;
}

}  // namespace tarvo_publish
