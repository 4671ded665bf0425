// Names of the all-file list that cannot all be installed as listed: several
// entries for one file, and files whose paths another entry needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VodoZorezire {

// A relative name in the form in which two names are equal exactly when they
// name the same file: separators made one '/', runs of them one, and each
// segment as the file system compares it (on Windows without regard to case).
std::string ListNameKey(const std::string& name);

enum class NameClash {
  None,
  Duplicate,         // an earlier entry names the same file
  FolderOfAnother,   // another entry lies inside it: it would have to be a folder
  PartialOfAnother,  // it is another entry's partial file (name + ".tmp")
  PartialIsFolder,   // its own partial file is the folder of another entry
};

struct NameVerdict {
  NameClash clash = NameClash::None;
  size_t other = 0;  // the entry it clashes with
};

// One verdict per name, in list order. The first entry of a name is judged
// against the others, later ones are duplicates. Empty names (slots the list
// left unfilled) are never judged.
std::vector<NameVerdict> JudgeListNames(const std::vector<std::string>& names);

// A relative name in the form in which Windows takes two names for one file
// ("a.txt." and "a.txt", "b.txt " and "B.TXT"), on every system: lists are
// made for Windows.
std::string WindowsNameKey(const std::string& name);

constexpr size_t kNoConflict = static_cast<size_t>(-1);
// For each entry, an earlier one that Windows takes for the same file while
// the list gives it other content (contents[i] differs), else kNoConflict.
// Both cannot be installed: one file would stand for two. Entries with the
// same content are one file listed twice, no conflict.
std::vector<size_t> ConflictingFoldedNames(const std::vector<std::string>& names,
                                           const std::vector<std::string>& contents);

}  // namespace VodoZorezire
