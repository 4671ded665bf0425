// Package mode: the package is cut into byte ranges, the subfiles, that the
// range pool brings to disk one local file each; the merge then joins them
// in order into the package file and removes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/download_context.h"

namespace VodoZorezire {

// The most subfiles a package may have: their names carry two digits.
constexpr int kMaxSubfileCount = 100;

// Probes the package's size at m_seedUrl and plans one task per granule;
// sets m_totalKB and m_fileCount. False when the size is unknown or the
// package needs more than kMaxSubfileCount subfiles.
bool PlanSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks);
// Runs the range pool over the tasks; true when every task is done.
bool RunRangeDownloadPool(CDownloadContext* context, std::vector<SubfileTask>& tasks);
// Joins the subfiles into the package file; the subfiles go only once the
// package is complete and on disk, else they are all kept.
bool MergeSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks);

// "<target>/QZClient.zip".
std::string PackagePath(const std::string& targetDir);

// The bytes per subfile: 1 GiB. Meant for tests, so that a package of a few
// subfiles stays small; 0 restores 1 GiB.
void SetSubfileGranularity(uint64_t bytes);

}  // namespace VodoZorezire
