// Whether a fetched package archive is the package: its structure reads
// (the end record, the central directory and each local header where the
// directory says it is) and every entry's data has its CRC-32. A package
// left packed is checked so before it is called done; an entry that fails
// has its bytes fetched again from the package's first server.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VodoZorezire {

struct ArchiveCheck {
  // The end record and the central directory read.
  bool structureReads = false;
  // The archive's bytes [first, end) of the entries that failed, in order.
  std::vector<std::pair<int64_t, int64_t>> damaged;
  // What failed first, for the user: "cannot open", or an entry's name and
  // what was wrong with it.
  std::string problem;
  bool Sound() const { return structureReads && damaged.empty() && problem.empty(); }
};

// Reads every entry as an extraction would, writing nothing.
ArchiveCheck CheckArchive(const std::string& path);

// Checks the package at path; entries that fail have their bytes fetched
// again from url (the package's first server) into their place, once, and
// the package is checked again. True when it is sound; else *problem says
// why not.
bool ConfirmPackageArchive(const std::string& path, const std::string& url, std::string* problem);

}  // namespace VodoZorezire
