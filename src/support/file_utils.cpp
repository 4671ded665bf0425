// Path, move and error-text helpers.
#include "support/file_utils.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// Both separators count on every platform, so paths written in either style are split the same
// way.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Each '/' and '\\' becomes the platform's separator and nothing else changes, so the length stays
// the same.
std::string WithNativeSeparators(const std::string& path) {
  const char native = platform::NativeSeparator();
  std::string out = path;
  for (char& c : out)
    if (IsSeparator(c)) c = native;
  return out;
}

// Keeps the first separator of each run and drops the rest: with '/' as separator, "a//b///c"
// becomes "a/b/c", and a run at the very start shrinks to one as well.
std::string CollapseRuns(const std::string& path, char separator) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == separator && !out.empty() && out.back() == separator) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string MakeAbsolutePath(const std::string& path) {
  std::string copy = WithNativeSeparators(path);
  if (platform::IsAbsolutePath(copy)) return copy;
  const char native = platform::NativeSeparator();
  // A relative path gets exactly one separator between it and the current directory: with
  // "/home/u/" as the directory, "data/x" becomes "/home/u/data/x", since a separator is put in
  // front of the path and the directory's trailing one is removed.
  if (copy.empty() || copy[0] != native) copy.insert(copy.begin(), native);
  std::string cwd = platform::CurrentDirectory();
  if (!cwd.empty() && cwd.back() == native) cwd.pop_back();
  return cwd + copy;
}

std::vector<std::string> CreateParentDirectories(const std::string& path) {
  std::vector<std::string> created;
  // Most calls find the folder there already: one look at the deepest one
  // settles them, instead of one per level.
  const size_t last = path.find_last_of("/\\");
  // A path with no separator names no folder, so nothing is created.
  if (last == std::string::npos) return created;
  std::string deepest = path.substr(0, last);
  while (!deepest.empty() && IsSeparator(deepest.back())) deepest.pop_back();
  if (!deepest.empty() && platform::IsDirectory(deepest)) return created;
  // Each separator closes a prefix. Trailing separators are trimmed, so "a//b/f" tries "a" once
  // and then finds it present. The empty prefix before a leading '/' is skipped.
  for (size_t i = 0; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    std::string prefix = path.substr(0, i);
    while (!prefix.empty() && IsSeparator(prefix.back())) prefix.pop_back();
    if (prefix.empty() || platform::PathExists(prefix)) continue;
    platform::CreateDirectoryOne(prefix);
    created.push_back(prefix);
  }
  return created;
}

std::string NormalizeSeparators(const std::string& path) {
  return CollapseRuns(WithNativeSeparators(path), platform::NativeSeparator());
}

bool MoveFileOverwrite(const std::string& source, const std::string& target, bool dataOnDisk) {
  // Each failed attempt is logged with the system error text, and the thread waits a second before
  // the next one.
  if (platform::MoveReplace(source, target, dataOnDisk)) return true;
  WriteLog(LogLevel::Info, "MoveFileEx %s to %s failed, error msg:%s\n", source.c_str(), target.c_str(),
           GetLastErrorText().c_str());
  platform::SleepMs(1000);

  const std::string cleanSource = NormalizeSeparators(source);
  const std::string cleanTarget = NormalizeSeparators(target);
  if (platform::MoveReplace(cleanSource, cleanTarget, dataOnDisk)) return true;
  WriteLog(LogLevel::Info, "MoveFileEx %s to %s failed, error msg:%s\n", cleanSource.c_str(), cleanTarget.c_str(),
           GetLastErrorText().c_str());
  platform::SleepMs(1000);

  int code = 0;
  if (platform::ShellMove(cleanSource, cleanTarget, &code)) return true;
  WriteLog(LogLevel::Info, "SHFileOperation failed, ret:%i, error msg:%s\n", code, GetLastErrorText().c_str());
  return false;
}

std::string GetLastErrorText() {
  // The code is read once and its message looked up for that same code; snprintf cuts the whole
  // text at 1023 bytes.
  int code = platform::LastErrorCode();
  std::string message = platform::SystemErrorMessage(code);
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "error code:%i, error msg:%s", code, message.c_str());
  return buffer;
}

}  // namespace VodoZorezire
