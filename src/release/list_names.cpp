// The list-name rules: repeated names and names another entry's path needs.
#include "release/list_names.h"

#include <unordered_map>

#include "platform/files.h"

namespace VodoZorezire {

namespace {

constexpr const char* kPartialSuffix = ".tmp";

// Every folder on the way to a key ("a/b/c" gives "a" and "a/b").
template <typename Visit>
void ForEachFolder(const std::string& key, Visit visit) {
  for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
    visit(key.substr(0, slash));
}

// Separators made one '/', runs of them one, each segment as fold makes it.
std::string KeyOf(const std::string& name, std::string (*fold)(const std::string&)) {
  std::string key;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (end > start) {
      if (!key.empty()) key += '/';
      key += fold(name.substr(start, end - start));
    }
    start = end + 1;
  }
  return key;
}

}  // namespace

std::string ListNameKey(const std::string& name) { return KeyOf(name, platform::ComparableSegment); }

std::string WindowsNameKey(const std::string& name) { return KeyOf(name, platform::WindowsComparableSegment); }

std::vector<size_t> ConflictingFoldedNames(const std::vector<std::string>& names,
                                           const std::vector<std::string>& contents) {
  std::vector<size_t> conflicts(names.size(), kNoConflict);
  std::unordered_map<std::string, size_t> first;  // Windows key -> its first entry
  first.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    const auto seen = first.emplace(WindowsNameKey(names[i]), i);
    if (!seen.second && contents[seen.first->second] != contents[i]) conflicts[i] = seen.first->second;
  }
  return conflicts;
}

std::vector<NameVerdict> JudgeListNames(const std::vector<std::string>& names) {
  std::vector<NameVerdict> verdicts(names.size());
  std::vector<std::string> keys(names.size());
  std::vector<std::string> partialKeys(names.size());
  std::unordered_map<std::string, size_t> files;     // key -> first entry of it
  std::unordered_map<std::string, size_t> folders;   // folder key -> an entry inside it
  std::unordered_map<std::string, size_t> partials;  // partial file key -> its entry
  files.reserve(names.size());
  partials.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    keys[i] = ListNameKey(names[i]);
    const auto first = files.emplace(keys[i], i);
    if (!first.second) {
      verdicts[i] = {NameClash::Duplicate, first.first->second};
      continue;
    }
    // Built from the name, not the key: on Windows "x." is "x", yet its
    // partial file "x..tmp" is not "x.tmp".
    partialKeys[i] = ListNameKey(names[i] + kPartialSuffix);
    partials.emplace(partialKeys[i], i);
    ForEachFolder(keys[i], [&](const std::string& folder) { folders.emplace(folder, i); });
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || verdicts[i].clash == NameClash::Duplicate) continue;
    const auto inside = folders.find(keys[i]);
    if (inside != folders.end()) {
      verdicts[i] = {NameClash::FolderOfAnother, inside->second};
      continue;
    }
    const auto owner = partials.find(keys[i]);
    if (owner != partials.end() && owner->second != i) {
      verdicts[i] = {NameClash::PartialOfAnother, owner->second};
      continue;
    }
    const auto partialInside = folders.find(partialKeys[i]);
    if (partialInside != folders.end()) verdicts[i] = {NameClash::PartialIsFolder, partialInside->second};
  }
  return verdicts;
}

}  // namespace VodoZorezire
