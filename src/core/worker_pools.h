// The stages of a run that go through a worker pool: the per-file pool and,
// in package mode, the subfile plan, the range pool and the merge.
#pragma once

#include <vector>

#include "core/download_context.h"

namespace VodoZorezire {

// Runs the per-file pool over context->m_files; true when every file is done.
bool RunFileDownloadPool(CDownloadContext* context);

bool PlanSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks);
// Runs the range pool over the tasks; true when every task is done.
bool RunRangeDownloadPool(CDownloadContext* context, std::vector<SubfileTask>& tasks);
bool MergeSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks);

}  // namespace VodoZorezire
