// The window program's command line.
#include "ui/command_line.h"

namespace ui {

std::wstring CommandLineTail(const std::wstring& commandLine) {
  size_t i = 0;
  // A quoted path ends at the next quote, and without a closing quote the whole line is the path.
  // For example, "\"C:\\a b\\x.exe\" autorun" gives "autorun".
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const size_t close = commandLine.find(L'"', 1);
    i = close == std::wstring::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t') ++i;
  }
  while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
  return commandLine.substr(i);
}

}  // namespace ui
