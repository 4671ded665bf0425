// What an update over an installed game costs, known before it starts: the
// listed files the run will write (changed by the release, missing, or left
// part-way by an earlier run), the bytes it fetches for them and the space
// it needs. Decided as the per-file run decides, by one look at each name
// and the completion record, without reading any file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VodoZorezire {

struct FileInfo;
class CDownloadStateFile;

// One file the run writes.
struct PlannedFile {
  std::string name;           // as the list names it, in the active code page
  uint64_t size = 0;          // the release's file
  bool hasOldCopy = false;    // an older copy stands at its name
  uint64_t oldSize = 0;       // that copy's size
  uint64_t partialBytes = 0;  // what an earlier run's partial file holds (resumed)
  uint64_t fetchBytes = 0;    // the estimate of what fetching it costs
};

struct UpdatePlan {
  bool made = false;  // a check run read the release and the folder
  uint64_t listedFiles = 0;
  uint64_t listedBytes = 0;
  std::vector<PlannedFile> files;  // in list order
  uint64_t fetchBytes = 0;
  // The bytes the run writes: each file it writes, less what its partial
  // file already holds.
  uint64_t writeBytes = 0;
  // The largest file rebuilt over an older copy (the larger of its two
  // sizes): both stand on the disk while it is rebuilt.
  uint64_t largestRebuilt = 0;

  bool UpToDate() const { return made && files.empty(); }
  // The free space the update asks for: what it writes plus the largest
  // file it rebuilds, not the whole game's size.
  uint64_t SpaceNeeded() const { return writeBytes + largestRebuilt; }
};

// What fetching one file the run writes costs. This is the place where an
// estimate from the file's block map (the blocks its older copy lacks) takes
// over from the whole file, once such maps are read.
using FetchEstimate = std::function<uint64_t(const FileInfo& listed, const PlannedFile& planned)>;

// The whole file, less what its partial file holds: what a whole-file fetch
// costs.
uint64_t WholeFileFetch(const FileInfo& listed, const PlannedFile& planned);

// The plan for the listed files over targetDir. record (may be null) is the
// folder's completion record; a name listed twice counts once.
UpdatePlan PlanUpdate(const std::vector<FileInfo>& files, const std::string& targetDir, CDownloadStateFile* record,
                      const FetchEstimate& estimate = WholeFileFetch);

// True when targetDir holds a game a run finished: a completion record, no
// work file of a run that has not ended (its seed, its list), and no package
// archive waiting to be unpacked.
bool HoldsCompleteInstall(const std::string& targetDir);

}  // namespace VodoZorezire
