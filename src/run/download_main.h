// The download main thread: one download run from start to its end, a
// failure, or a pause.
#pragma once

namespace VodoZorezire {

class CDownloadContext;

// 1 for a run that reached its end or noticed a stop, 0 for a failure.
unsigned DownloadMainThread(CDownloadContext* context);

}  // namespace VodoZorezire
