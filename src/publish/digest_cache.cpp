// The digest cache's file: a header line, then one line per source file.
#include "publish/digest_cache.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/files.h"

namespace tarvo_publish {

namespace {

// Version 2 added the SHA-256: a cache of version 1 is not ours, and every
// file is read once more.
const char kCacheHeader[] = "tarvo-publish digest cache 2";

using FileCloser = int (*)(std::FILE*);

// One line: size, modification time, linked (0/1), MD5, SHA-256, name; tabs
// between them, the name last so that it may hold tabs itself.
bool ParseCacheLine(const std::string& line, std::string& name, CachedDigest& entry) {
  size_t fields[5];
  size_t at = 0;
  for (size_t& end : fields) {
    end = line.find('\t', at);
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  char* stop = nullptr;
  entry.size = std::strtoull(line.c_str(), &stop, 10);
  if (stop != line.c_str() + fields[0]) return false;
  entry.modified = std::strtoull(line.c_str() + fields[0] + 1, &stop, 10);
  if (stop != line.c_str() + fields[1]) return false;
  entry.linked = line.compare(fields[1] + 1, fields[2] - fields[1] - 1, "1") == 0;
  entry.md5 = line.substr(fields[2] + 1, fields[3] - fields[2] - 1);
  entry.sha256 = line.substr(fields[3] + 1, fields[4] - fields[3] - 1);
  name = line.substr(fields[4] + 1);
  return entry.md5.size() == 32 && entry.sha256.size() == 64 && !name.empty();
}

}  // namespace

DigestCache LoadDigestCache(const std::string& path) {
  DigestCache cache;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return cache;
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) text.append(buffer, got);
  size_t at = text.find('\n');
  if (at == std::string::npos || text.compare(0, at, kCacheHeader) != 0) return cache;
  for (size_t end; (end = text.find('\n', ++at)) != std::string::npos; at = end) {
    std::string name;
    CachedDigest entry;
    if (ParseCacheLine(text.substr(at, end - at), name, entry)) cache[name] = entry;
  }
  return cache;
}

bool SaveDigestCache(const std::string& path, const DigestCache& cache) {
  std::string text = std::string(kCacheHeader) + "\n";
  for (const auto& item : cache) {
    // A name with a line end in it would read back as two lines: such a
    // file is simply read again next time.
    if (item.first.find_first_of("\r\n") != std::string::npos) continue;
    const CachedDigest& e = item.second;
    text += std::to_string(e.size) + "\t" + std::to_string(e.modified) + "\t" + (e.linked ? "1" : "0") + "\t" + e.md5 +
            "\t" + e.sha256 + "\t" + item.first + "\n";
  }
  const std::string temp = path + ".new";
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temp.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  if (std::fclose(file.release()) != 0 || !written) {
    platform::DeleteFileAt(temp);
    return false;
  }
  return platform::MoveReplace(temp, path, true);
}

}  // namespace tarvo_publish
