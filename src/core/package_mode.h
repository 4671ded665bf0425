// Package mode: the package is cut into byte ranges, the subfiles, that the
// range pool brings to disk one local file each; the merge then joins them
// in order into the package file and removes them. A small record in the
// work folder names the version of the package (its length and validator)
// that the subfiles in place belong to, so that no run joins the bytes of
// two versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/download_context.h"

namespace VodoZorezire {

// The most subfiles a package may have: their names carry two digits.
constexpr int kMaxSubfileCount = 100;

// The ranges of a package run and the package's size in bytes (-1 until
// the size is known).
struct SubfilePlan {
  std::vector<SubfileTask> tasks;
  double size = -1;
  // What became of the size probe.
  FetchOutcome probe;
  // Which of the context's package URLs answered the probe (its validator
  // is the one recorded).
  size_t server = 0;
};

// Probes the package's size at the context's seed URL and plans one task per
// granule into plan. False when the size is unknown or the package needs
// more than kMaxSubfileCount subfiles. Subfiles and partial files of another
// version than the server's are removed, and the record names the server's
// version from then on.
bool PlanSubfiles(const CDownloadContext& context, SubfilePlan& plan);
// Runs the range pool over the tasks; true when every task is done.
bool RunRangeDownloadPool(CDownloadContext* context, std::vector<SubfileTask>& tasks, size_t validatorServer = 0);
// Joins the subfiles into the package file. Every subfile is checked
// (present, of its range's length) before anything is written; the package
// is written under a temporary name and takes its own only when complete
// and on disk, so a failed merge leaves a package in place as it was. The
// subfiles and the record go only after that, else they are all kept. The
// share merged, the subfile's index and its name go to the context's
// progress as the merge goes on.
bool MergeSubfiles(CDownloadContext* context, const std::vector<SubfileTask>& tasks);

// "<target>/QZClient.zip".
std::string PackagePath(const std::string& targetDir);

// The validator of the version the record names; empty when there is none.
std::string RecordedPackageValidator(const CDownloadContext* context);

// The bytes per subfile: 1 GiB. Meant for tests, so that a package of a few
// subfiles stays small; 0 restores 1 GiB.
void SetSubfileGranularity(uint64_t bytes);

}  // namespace VodoZorezire
