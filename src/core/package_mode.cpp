// Until package mode exists, a run that reaches one of its stages ends as
// that stage's failure would end it.
#include "core/package_mode.h"

namespace VodoZorezire {

bool PlanSubfiles(CDownloadContext*, std::vector<SubfileTask>&) { return false; }

bool RunRangeDownloadPool(CDownloadContext*, std::vector<SubfileTask>&) { return false; }

bool MergeSubfiles(CDownloadContext*, std::vector<SubfileTask>&) { return false; }

}  // namespace VodoZorezire
