// Package mode: the subfile plan, the range pool and the merge.
#pragma once

#include <vector>

#include "core/download_context.h"

namespace VodoZorezire {

bool PlanSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks);
// Runs the range pool over the tasks; true when every task is done.
bool RunRangeDownloadPool(CDownloadContext* context, std::vector<SubfileTask>& tasks);
bool MergeSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks);

}  // namespace VodoZorezire
