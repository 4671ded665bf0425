// Shortcuts on POSIX: desktop entries named after the link.
#include <cerrno>

#include "platform/posix/desktop_entry.h"
#include "platform/shell_link.h"

namespace platform {

namespace {

// "…/Tarvo.desktop" is shown as "Tarvo".
std::string LinkName(const std::string& linkPath) {
  // Either separator ends the folder part, so "/home/u/Apps/Run.desktop" and "C:\\x\\Run.desktop"
  // both give "Run.desktop" before the extension goes.
  const size_t slash = linkPath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? linkPath : linkPath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // dot > 0 keeps a name such as ".hidden" whole. "a.b.desktop" loses only its last part, giving
  // "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

ShellResult SaveShellLink(const ShellLinkFields& link, const std::string& linkPath) {
  DesktopEntry entry;
  entry.name = LinkName(linkPath);
  entry.program = link.target;
  entry.workingDirectory = link.workingDirectory;
  entry.icon = link.iconPath;
  // Cleared first so that a failure which sets no error maps to kShellFailed rather than to a
  // stale code.
  errno = 0;
  if (WriteDesktopEntry(linkPath, entry)) return kShellOk;
  // A missing parent, or a parent that is not a folder, is reported as a path problem; every other
  // failure is generic.
  return errno == ENOENT || errno == ENOTDIR ? kShellPathNotFound : kShellFailed;
}

bool LoadShellLink(const std::string& linkPath, ShellLinkFields* link) {
  DesktopEntry entry;
  // *link is changed only when the entry could be read.
  if (!ReadDesktopEntry(linkPath, &entry)) return false;
  link->target = entry.program;
  link->workingDirectory = entry.workingDirectory;
  link->iconPath = entry.icon;
  return true;
}

const char* ShellLinkExtension() { return ".desktop"; }

}  // namespace platform
