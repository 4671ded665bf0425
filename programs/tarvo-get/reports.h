// What tarvo-get tells at a run's end: the summaries of a download and a
// package, the failed files, the desktop shortcut, a verify's findings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shell_link.h"
#include "progress_view.h"
#include "run/download_context.h"

namespace tarvo_get {

// Names the proxy (never its credentials) and the way around it.
std::string ProxyFailureText(const std::string& url);

void PrintPackageSummary(ProgressView& view, const std::string& path, double seconds, const std::string& logPath);

// The names as the console shows them: the first few, then how many in all.
std::string FailedFilesLine(const VodoZorezire::RunFailure& failure);

// The files' total size, which the registration records.
uint64_t PrintFilesSummary(const VodoZorezire::CDownloadContext& context, double seconds, ProgressView& view);

// Where the desktop shortcut is, or, when none could be made, why not.
void ReportDesktopShortcut(platform::ShellResult result, ProgressView& view);

// What the verify found: the counts, the first damaged or missing names,
// the player's own files it left alone, and what a repair would fetch.
void PrintVerifyReport(const VodoZorezire::VerifyReport& report, ProgressView& view);

// A file that fails its check twice right after a clean fetch: the player
// is told the machine may be at fault.
void PrintSuspects(const VodoZorezire::VerifyReport& report, ProgressView& view);

}  // namespace tarvo_get
