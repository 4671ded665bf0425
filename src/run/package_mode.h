// Package mode: the package is cut into byte ranges that the range pool
// brings to disk. A run writes every range at its offset straight into the
// package's one partial file, made as long as the package up front, so that
// no byte is written twice and nothing is joined afterwards. A small record
// in the work folder names the version of the package (its length and
// validator) and the bytes of the partial file that are on disk; it names
// bytes only once they are synced, so a run killed or cut off at any moment
// resumes after them. Subfiles, one local file per range, are what earlier
// runs wrote: where they are found, the run resumes them and joins them
// into the package as those runs did.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "run/download_context.h"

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
  // The run goes on in the subfiles an earlier run left (see FetchPackage).
  bool inSubfiles = false;
};

// Probes the package's size at the context's seed URL and plans one task per
// granule into plan. False when the size is unknown or the package needs
// more than kMaxSubfileCount subfiles. Subfiles and partial files of another
// version than the server's are removed, and the record names the server's
// version from then on.
bool PlanSubfiles(const CDownloadContext& context, SubfilePlan& plan);
// Runs the range pool over the tasks; true when every task is done.
bool RunRangeDownloadPool(CDownloadContext* context, std::vector<SubfileTask>& tasks, size_t validatorServer = 0);
// Fetches what the package lacks: into the subfiles where some are in place
// (they resume as they are, then are joined), else into the package's
// partial file. True when every range is on disk.
bool FetchPackage(CDownloadContext* context, SubfilePlan& plan);
// Brings the fetched package to its name: joins the subfiles, or checks
// that the record names every byte of the partial file (synced) and that
// the file has the package's length, then moves it into place and forgets
// the record. A failure leaves everything as it was.
bool FinishPackage(CDownloadContext* context, const SubfilePlan& plan);
// Joins the subfiles into the package file. Every subfile is checked
// (present, of its range's length) before anything is written; the package
// is written under a temporary name and takes its own only when complete
// and on disk, so a failed merge leaves a package in place as it was. The
// subfiles and the record go only after that, else they are all kept. The
// share merged, the subfile's index and its name go to the context's
// progress as the merge goes on.
bool MergeSubfiles(CDownloadContext* context, const std::vector<SubfileTask>& tasks);

// The package record "DL/package.ini" as read: the version of the package
// the partial file belongs to, and the spans [first, end) of it on disk.
struct PackageRecord {
  bool present = false;
  // Present, but breaking the record's rules (a size that is no size, spans
  // outside the package, out of order or overlapping): not ours.
  bool damaged = false;
  int64_t size = -1;
  std::string validator;
  std::vector<std::pair<int64_t, int64_t>> done;
};
// A damaged record names no bytes and no version.
PackageRecord ParsePackageRecord(const std::string& text);

// "<target>/QZClient.zip".
std::string PackagePath(const std::string& targetDir);

// The validator of the version the record names; empty when there is none.
std::string RecordedPackageValidator(const CDownloadContext* context);

// The bytes per subfile: 1 GiB. Meant for tests, so that a package of a few
// subfiles stays small; 0 restores 1 GiB.
void SetSubfileGranularity(uint64_t bytes);

}  // namespace VodoZorezire
