// Command lines split into words and processes looked up (both systems).
#include "platform/process_list.h"

namespace platform {

// One pass that tracks whether a word has begun and whether it is inside quotes. A quote starts a
// word even when it adds nothing, so x "a b" "" gives "x", "a b" and an empty word, and "say
// ""hi""" gives say "hi".
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    if (c == '"') {
      inWord = true;
      // Inside quotes, "" adds one literal quote. Outside quotes, "" opens and closes a quote and
      // adds nothing.
      if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
        word += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// Scans the whole process list. It also returns false when the list cannot be read, so "gone" and
// "cannot tell" look the same.
bool ProcessExists(uint32_t id) {
  if (id == 0) return false;
  std::vector<ProcessEntry> processes;
  if (!ListProcesses(&processes)) return false;
  for (const ProcessEntry& entry : processes)
    if (entry.id == id) return true;
  return false;
}

}  // namespace platform
