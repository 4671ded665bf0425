// Symbolic links and junctions on Windows.
#include <windows.h>

#include "platform/links.h"

namespace platform {

namespace {

// Reparse points that stand for another name (symbolic links, junctions,
// the links of the Linux subsystem) only: others (cloud placeholders,
// deduplicated files) are the files themselves. Wine reports a Unix link to a
// folder as a reparse point without a tag: a link too.
bool IsLinkTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

// The attributes of the path itself; INVALID_FILE_ATTRIBUTES when it is not
// there, or is a reparse point of another kind than a link (then without
// FILE_ATTRIBUTE_REPARSE_POINT).
DWORD LinkAttributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  const DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return attrs;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return attrs;  // cannot tell: a link, to be safe
  FindClose(search);
  return IsLinkTag(found.dwReserved0) ? attrs : (attrs & ~FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

bool IsLink(const std::string& path) {
  const DWORD attrs = LinkAttributes(path);
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveLink(const std::string& path) {
  const DWORD attrs = LinkAttributes(path);
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // Both remove the reparse point, never the folder or file it leads to.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(path.c_str()) != 0;
  return DeleteFileA(path.c_str()) != 0;
}

}  // namespace platform
