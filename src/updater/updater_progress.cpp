// The updater program's progress line read.
#include "updater/updater_progress.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace VodoZorezire {

namespace {

const char kKeyword[] = "progress ";

// A decimal number (a leading '-' only where allowed) that ends at a space.
bool TakeNumber(const std::string& line, size_t* at, bool allowNegative, long long* value) {
  const size_t start = *at;
  size_t end = start;
  // With allowNegative a single leading '-' is skipped before the digits; a lone '-' then has no
  // digits and fails.
  if (allowNegative && end < line.size() && line[end] == '-') ++end;
  const size_t digits = end;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  // At most 18 digits always fit in long long, so strtoll cannot overflow; each number must be
  // followed by a space, which is why an empty NAME still leaves one after SECONDS_LEFT.
  if (end == digits || end - digits > 18 || end >= line.size() || line[end] != ' ') return false;
  *value = std::strtoll(line.c_str() + start, nullptr, 10);
  *at = end + 1;
  return true;
}

}  // namespace

std::string FormatUpdaterProgressLine(const DownloadProgress& progress) {
  char numbers[256];
  // Rounded to whole seconds, so 12.6 becomes 13; any negative estimate is written as -1.
  const long long secondsLeft = progress.secondsLeft >= 0 ? static_cast<long long>(progress.secondsLeft + 0.5) : -1;
  std::snprintf(numbers, sizeof numbers, "%u %u %u %" PRIu64 " %" PRIu64 " %.0f %lld ", progress.state,
                progress.currentIndex, progress.fileCount, progress.doneBytes, progress.totalBytes,
                progress.bytesPerSecond > 0 ? progress.bytesPerSecond : 0.0, secondsLeft);
  std::string name = progress.currentName;
  for (char& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  return kKeyword + std::string(numbers) + name + "\n";
}

bool ParseUpdaterProgressLine(const std::string& line, DownloadProgress& out) {
  if (line.compare(0, sizeof kKeyword - 1, kKeyword) != 0) return false;
  size_t at = sizeof kKeyword - 1;
  long long v[7];
  // Example: "progress 2 3 10 500 1000 250 -1 a.bin" gives state 2, index and filesDone 3, 10
  // files, progress 0.5, seconds left -1 and name "a.bin".
  for (int i = 0; i < 7; ++i)
    if (!TakeNumber(line, &at, i == 6, &v[i])) return false;
  if (v[0] > DOWNLOAD_STATE_MERGING || v[1] > UINT32_MAX || v[2] > UINT32_MAX) return false;
  DownloadProgress p;
  p.state = static_cast<uint32_t>(v[0]);
  p.currentIndex = static_cast<uint32_t>(v[1]);
  p.filesDone = p.currentIndex;  // the line knows no other count
  p.fileCount = static_cast<uint32_t>(v[2]);
  p.doneBytes = static_cast<uint64_t>(v[3]);
  p.totalBytes = static_cast<uint64_t>(v[4]);
  p.bytesPerSecond = static_cast<double>(v[5]);
  p.secondsLeft = v[6] >= 0 ? static_cast<double>(v[6]) : -1;
  p.currentKB = static_cast<double>(p.doneBytes) / 1024;
  p.totalKB = static_cast<double>(p.totalBytes) / 1024;
  p.progress = p.totalBytes > 0 ? static_cast<float>(static_cast<double>(p.doneBytes) / p.totalBytes) : 0.0f;
  p.currentName = line.substr(at);
  if (!p.currentName.empty() && p.currentName.back() == '\r') p.currentName.pop_back();
  out = p;
  return true;
}

}  // namespace VodoZorezire
