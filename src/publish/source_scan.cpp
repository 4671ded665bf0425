// The source folder scanned: its files and folders in one walk, what no
// release can carry set aside, and the overlap of SRC and OUT told.
#include "publish/source_scan.h"

#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/real_path.h"
#include "publish/release_folder.h"
#include "support/file_utils.h"
#include "support/messages.h"

namespace tarvo_publish {

namespace {

constexpr int kMaxDepth = 64;

bool Walk(const std::string& root, const std::string& relative, SourceTree& tree, std::string& error, int depth) {
  const std::string dir = relative.empty() ? root : Join(root, relative);
  if (depth > kMaxDepth) {
    error = VodoZorezire::Format(VodoZorezire::Tr("folders nested too deep (a link loop?): %s"), dir.c_str());
    return false;
  }
  std::vector<std::string> names;
  if (!platform::ListDirectory(dir, &names)) {
    error = VodoZorezire::Format(VodoZorezire::Tr("cannot list %s: %s"), dir.c_str(),
                                 platform::SystemErrorMessage(platform::LastErrorCode()).c_str());
    return false;
  }
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    // What the name leads to, never opened: a pipe would be waited on.
    switch (platform::LookThrough(Join(root, rel)).kind) {
      case platform::PathKind::Folder:
        tree.folders.push_back(rel);
        if (!Walk(root, rel, tree, error, depth + 1)) return false;
        break;
      case platform::PathKind::File:
        tree.files.push_back(rel);
        break;
      case platform::PathKind::Missing:
        tree.refused.push_back(rel + " (a link to nothing, or unreadable)");
        break;
      default:
        tree.refused.push_back(rel + " (a pipe, socket or device, not a regular file)");
        break;
    }
  }
  return true;
}

// The absolute form of a folder that may not exist yet: its deepest
// existing folder resolved by the system, the rest (which holds no link,
// since it does not exist) resolved by its names.
std::string Resolved(const std::string& path) {
  const std::string absolute = VodoZorezire::MakeAbsolutePath(path);
  std::string existing = absolute;
  std::vector<std::string> rest;
  std::string real;
  while ((real = platform::RealPath(existing)).empty()) {
    const size_t cut = existing.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) return absolute;
    rest.insert(rest.begin(), existing.substr(cut + 1));
    existing.erase(cut);
  }
  for (const std::string& part : rest) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t cut = real.find_last_of("/\\");
      if (cut != std::string::npos && cut > 0) real.erase(cut);
      continue;
    }
    real += platform::NativeSeparator() + part;
  }
  return real;
}

// Whether path is dir or lies inside it, both resolved.
bool IsWithin(const std::string& path, const std::string& dir) {
  std::string a = platform::CaseFoldedPath(path), b = platform::CaseFoldedPath(dir);
  const char sep = platform::NativeSeparator();
  if (a.empty() || a.back() != sep) a += sep;
  if (b.empty() || b.back() != sep) b += sep;
  return a.compare(0, b.size(), b) == 0;
}

}  // namespace

bool ScanSource(const std::string& root, SourceTree& tree, std::string& error) {
  return Walk(root, std::string(), tree, error, 0);
}

std::string FolderOverlapProblem(const std::string& src, const std::string& out) {
  const std::string realSrc = Resolved(src);
  const std::string realOut = Resolved(out);
  if (IsWithin(realOut, realSrc)) return VodoZorezire::Tr("the release folder must not lie inside the source folder");
  if (IsWithin(realSrc, realOut)) return "the source folder must not lie inside the release folder";
  return std::string();
}

}  // namespace tarvo_publish
