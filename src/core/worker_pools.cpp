// Until the pools exist, a run that reaches one of them ends as that stage's
// failure would end it.
#include "core/worker_pools.h"

namespace VodoZorezire {

bool RunFileDownloadPool(CDownloadContext*) { return false; }

bool PlanSubfiles(CDownloadContext*, std::vector<SubfileTask>&) { return false; }

bool RunRangeDownloadPool(CDownloadContext*, std::vector<SubfileTask>&) { return false; }

bool MergeSubfiles(CDownloadContext*, std::vector<SubfileTask>&) { return false; }

}  // namespace VodoZorezire
