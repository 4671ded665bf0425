// The check of a package archive left packed, and the repair of the entries
// that fail it from the package's first server.
#include "install/package_check.h"

#include <algorithm>

#include "run/range_download_pool.h"
#include "install/zip_reader.h"
#include "net/fetch.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// Spans that touch or overlap become one: one request each.
std::vector<std::pair<int64_t, int64_t>> Joined(std::vector<std::pair<int64_t, int64_t>> spans) {
  // After sorting, each span starts no earlier than the previous one, so only the last joined span
  // can overlap the next. For example, [10,20), [20,30) and [40,50) become [10,30) and [40,50).
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int64_t, int64_t>> joined;
  for (const auto& span : spans) {
    if (!joined.empty() && span.first <= joined.back().second)
      joined.back().second = std::max(joined.back().second, span.second);
    else
      joined.push_back(span);
  }
  return joined;
}

bool FetchSpan(const std::string& path, const std::string& url, int64_t size, const std::pair<int64_t, int64_t>& span) {
  FetchRequest request;
  request.url = PackageRangeUrl(url);
  request.target = path;
  request.rangeFirst = static_cast<uint64_t>(span.first);
  // Spans are half-open, but the request's range is inclusive: the span [100,200) asks for bytes
  // 100-199.
  request.rangeLast = static_cast<uint64_t>(span.second - 1);
  request.limits.resourceSize = size;
  // The fetched bytes are written back into the package at the span's own offset, with the
  // package's current length as the expected size.
  request.limits.inPlaceAt = span.first;
  request.limits.paced = false;
  FetchOutcome outcome;
  request.outcome = &outcome;
  if (FetchURL(request)) return true;
  WriteLog(LogLevel::Error, "PACKAGE CHECK::Fetching bytes %lld-%lld again from %s failed\n",
           static_cast<long long>(span.first), static_cast<long long>(span.second - 1), url.c_str());
  return false;
}

}  // namespace

ArchiveCheck CheckArchive(const std::string& path) {
  ArchiveCheck check;
  ZipHandle zip(CZipReader::Open(path));
  if (!zip) {
    check.problem = ZipResultText(ZipLastResult());
    return check;
  }
  check.structureReads = true;
  ZipItem count{};
  // Item index -1 yields the entry count in count.index, which bounds the loop below.
  if (CZipReader::GetItem(zip.get(), -1, &count) != ZipResult::Ok) {
    check.structureReads = false;
    check.problem = ZipResultText(ZipLastResult());
    return check;
  }
  for (int32_t i = 0; i < count.index; ++i) {
    int64_t first = -1, end = -1;
    const ZipResult result = CZipReader::CheckItem(zip.get(), i, &first, &end);
    if (result == ZipResult::Ok) continue;
    ZipItem item{};
    const std::string name =
        CZipReader::GetItem(zip.get(), i, &item) == ZipResult::Ok ? item.name : "#" + std::to_string(i);
    WriteLog(LogLevel::Error, "PACKAGE CHECK::Entry %s of %s: %s\n", name.c_str(), path.c_str(), ZipResultText(result));
    if (check.problem.empty()) check.problem = name + ": " + ZipResultText(result);
    // An entry the directory cannot place leaves nothing to fetch again.
    if (first < 0 || end <= first) {
      check.structureReads = false;
      return check;
    }
    check.damaged.emplace_back(first, end);
  }
  return check;
}

bool ConfirmPackageArchive(const std::string& path, const std::string& url, std::string* problem) {
  ArchiveCheck check = CheckArchive(path);
  if (check.structureReads && !check.damaged.empty()) {
    const int64_t size = platform::FileSize64(path);
    bool fetched = true;
    for (const auto& span : Joined(check.damaged)) {
      WriteLog(LogLevel::Info, "PACKAGE CHECK::Fetching bytes %lld-%lld of %s again from %s\n",
               static_cast<long long>(span.first), static_cast<long long>(span.second - 1), path.c_str(), url.c_str());
      // FetchSpan comes first in the expression, so every span is still fetched after an earlier
      // one fails.
      fetched = FetchSpan(path, url, size, span) && fetched;
    }
    // The check runs again only if every fetch succeeded; otherwise the first result, with its
    // damaged spans, stands and is not sound.
    if (fetched) check = CheckArchive(path);
  }
  if (check.Sound()) return true;
  // When the structure does not read, the problem carries a prefix saying so.
  if (problem) *problem = check.structureReads ? check.problem : "the archive does not read: " + check.problem;
  return false;
}

}  // namespace VodoZorezire
