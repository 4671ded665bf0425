// Where a zip item goes on disk: its name made safe (SafeItemName), the
// folders on its way made, and its file opened in place of what stood there.
#include "install/zip_item_names.h"

#include <algorithm>

#include "install/zip_reader.h"
#include "platform/directories.h"
#include "platform/file_attributes.h"
#include "platform/links.h"
#include "platform/paths.h"

namespace VodoZorezire {

namespace zip {

namespace {

// A segment made of dots (and the spaces Windows drops after them) would
// name the folder itself or its parent.
bool IsDotSegment(const std::string& s, size_t begin, size_t end) {
  bool dot = false;
  for (size_t i = begin; i < end; ++i) {
    if (s[i] == '.') {
      dot = true;
    } else if (s[i] != ' ') {
      return false;
    }
  }
  return dot;
}

void EnsureDirectoriesUnder(const std::string& base, const std::string& path) {
  if (path.empty()) return;
  size_t last = path.find_last_of("/\\");
  if (last != std::string::npos && last > 0) EnsureDirectoriesUnder(base, path.substr(0, last));
  std::string full = base + path;
  if (!platform::PathExists(full)) platform::CreateDirectoryOne(full);
}

}  // namespace

// Creates the folders of path one level at a time from the top, under base
// when one is given. Failures are left to the file creation that follows.
void EnsureDirectories(const std::string* base, const std::string& path) {
  if (base) {
    std::string top = *base;
    if (!top.empty() && IsSeparator(top.back())) top.pop_back();
    if (!top.empty() && !platform::PathExists(top)) platform::CreateDirectoryOne(top);
  }
  EnsureDirectoriesUnder(base ? *base : std::string(), path);
}

// Opens the item's file for writing. A link standing at its name is not the
// file and is replaced by it; a read-only (or, on Windows, hidden or system)
// file left by an earlier run of the same archive is replaced like any other.
bool OpenTarget(const std::string& target, platform::File& out) {
  if (platform::IsLink(target) && !platform::RemoveLink(target)) return false;
  if (out.Open(target, platform::File::WriteTruncate)) return true;
  if (platform::IsLink(target) || !platform::PathExists(target) || platform::IsDirectory(target)) return false;
  return platform::SetFileAttributeBits(target, 0) && out.Open(target, platform::File::WriteTruncate);
}

}  // namespace zip

using zip::IsDotSegment;
using zip::IsSeparator;
using zip::kMaxName;

std::string SafeItemName(const std::string& archiveName) {
  const std::string s = archiveName.substr(0, std::min(archiveName.find('\0'), kMaxName));
  size_t p = 0;
  static const char* const kParentSteps[] = {"\\..\\", "\\../", "/../", "/..\\"};
  for (;;) {
    const size_t rest = s.size() - p;
    if (rest >= 2 && s[p + 1] == ':') {  // a drive ("C:") or any other "x:" prefix
      p += 2;
      continue;
    }
    if (rest >= 1 && IsSeparator(s[p])) {
      ++p;
      continue;
    }
    // A leading "." or ".." segment: the steps below only catch ".." with a
    // separator in front of it.
    size_t segmentEnd = s.find_first_of("/\\", p);
    if (segmentEnd == std::string::npos) segmentEnd = s.size();
    if (segmentEnd > p && IsDotSegment(s, p, segmentEnd)) {
      p = segmentEnd;
      continue;
    }
    size_t found = std::string::npos;
    for (const char* step : kParentSteps) {
      found = s.find(step, p);
      if (found != std::string::npos) break;
    }
    if (found != std::string::npos) {
      p = found + 4;
      continue;
    }
    break;
  }
  // Dot segments further in ("a/./b", "a/..", "a/. ./b") go with their
  // separator; no other step above can apply to what is left.
  std::string out;
  out.reserve(s.size() - p);
  while (p < s.size()) {
    size_t end = s.find_first_of("/\\", p);
    if (end == std::string::npos) end = s.size();
    bool keep = !IsDotSegment(s, p, end);
    if (keep) out.append(s, p, end - p);
    if (end < s.size() && keep) out += s[end];
    p = end + 1;
  }
  return out;
}

}  // namespace VodoZorezire
