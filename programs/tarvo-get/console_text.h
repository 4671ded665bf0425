// tarvo-get's texts that are made of a run's figures: sizes and speeds in
// units that scale, the progress line's figures, and a failure's cause in
// the run's language.
#pragma once

#include <cstdint>
#include <string>

#include "run/download_context.h"

namespace tarvo_get {

// "512 B", "3.4 KB", "12.5 MB", "1.24 GB": 1024 to the next unit.
std::string FormatBytes(uint64_t bytes);
// FormatBytes of a second: "1.2 MB/s".
std::string FormatSpeed(double bytesPerSecond);
// "1:02:03", "02:03"; "--:--" when unknown (negative).
std::string FormatDuration(double seconds);
// What a run has done so far, without the current file's name: what it is
// doing, the share, bytes done and total, speed, time left, files finished.
std::string ProgressFigures(const VodoZorezire::DownloadProgress& progress);
// Why a verify found a file wrong, in the run's language: the engine's short
// English reasons, "item NAME missing" and "item NAME damaged" among them.
std::string FindingReason(const std::string& why);
// A failed run's cause: the engine's own line in English, the window's
// sentence for the cause in Chinese.
std::string CauseText(const VodoZorezire::RunFailure& failure);

}  // namespace tarvo_get
