// The progress line our updater program sends the window over the control
// channel, about once a second:
//
//   progress STATE FILES_DONE FILE_COUNT DONE_BYTES TOTAL_BYTES BYTES_PER_SECOND SECONDS_LEFT NAME
//
// numbers in decimal (SECONDS_LEFT -1 while unknown), NAME the rest of the
// line (the file under way, possibly empty). The legacy updater never sends
// it, and the window passes over every line it does not know.
#pragma once

#include <string>

#include "run/download_context.h"

namespace VodoZorezire {

// The line for a snapshot, with its line feed.
std::string FormatUpdaterProgressLine(const DownloadProgress& progress);
// A snapshot from a line (without its line feed); false, and out untouched,
// for anything else.
bool ParseUpdaterProgressLine(const std::string& line, DownloadProgress& out);

}  // namespace VodoZorezire
