// The figures the window shows under its progress bar, and the status line
// fitted to the bar. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "run/download_context.h"
#include "support/display_text.h"

namespace VodoZorezire {

// "512 KB", "12.4 MB", "1.24 GB", "35.0 GB": three significant digits.
std::string FormatSize(uint64_t bytes);
// The megabytes of an amount with one decimal ("110.3"), as the texts that
// say what a fetch costs give it; "0.1" at the least for any bytes at all.
std::string MegabytesFigure(uint64_t bytes);
// "剩余约 12 分钟", "剩余约 1 小时 5 分钟", "剩余不到 1 分钟"; "" while
// unknown (negative).
std::string FormatTimeLeft(double seconds);
// Two lines: sizes done and total with the time left (when known), then
// the files finished. Paused: no time left. The speed is the status line's.
std::string FormatProgressDetails(const DownloadProgress& progress, bool paused);
// The status line of a downloading, merging or verifying snapshot with the
// smoothed speed, its file name shortened in the middle so that the line
// takes at most room as width measures it. The room the figures take is
// reserved at their widest, so the name keeps its cut while they change.
std::string FitStatusLine(const DownloadProgress& progress, int room, const TextWidth& width);

}  // namespace VodoZorezire
