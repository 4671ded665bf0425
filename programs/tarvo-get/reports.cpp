// What tarvo-get tells at a run's end, line by line through the view.
#include "reports.h"

#include <cstdio>

#include "install/registration.h"
#include "net/proxy_setup.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace tarvo_get {

using namespace VodoZorezire;

namespace {

constexpr size_t kNamesShown = 10;

const char* FindingText(Finding finding) { return finding == Finding::Missing ? "missing" : "damaged"; }

}  // namespace

std::string Megabytes(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576);
  return text;
}

// Names the proxy (never its credentials) and the way around it.
std::string ProxyFailureText(const std::string& url) {
  return "tarvo-get: 无法通过代理服务器连接… the proxy " + ProxyForDisplay(ProxyFor(url)) +
         " refused or failed the connection (check it, or try --proxy none)";
}

void PrintPackageSummary(ProgressView& view, const std::string& path, double seconds, const std::string& logPath) {
  const int64_t size = platform::FileSize64(path);
  const uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  char summary[160];
  std::snprintf(summary, sizeof summary, "package, %s in %.1f s (%.1f MB/s)", Megabytes(bytes).c_str(), seconds,
                seconds > 0 ? static_cast<double>(bytes) / 1048576 / seconds : 0.0);
  view.Line(summary);
  view.Line("log: " + logPath);
  // The archive's path last and on stdout even under --quiet: it is the
  // run's result, for scripts to take.
  view.EndLine();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

// The names as the console shows them: the first few, then how many in all.
std::string FailedFilesLine(const RunFailure& failure) {
  std::string line = "files that failed: ";
  for (size_t i = 0; i < failure.files.size(); ++i) line += (i ? ", " : "") + platform::ActiveToUtf8(failure.files[i]);
  if (failure.fileCount > failure.files.size()) line += " (" + std::to_string(failure.fileCount) + " in all)";
  return line;
}

// The files' total size, which the registration records. The speed is that
// of what this run fetched: files already in place took no time.
uint64_t PrintFilesSummary(const CDownloadContext& context, double seconds, ProgressView& view) {
  uint64_t bytes = 0;
  for (const FileInfo& file : context.Files()) bytes += file.size;
  const uint64_t fetched = context.ReceivedBytes();
  const double speed = seconds > 0 ? static_cast<double>(fetched) / 1048576 / seconds : 0.0;
  const size_t count = context.Files().size();
  char summary[200];
  if (fetched == 0)
    std::snprintf(summary, sizeof summary, "all %zu files present (%s)", count, Megabytes(bytes).c_str());
  else if (fetched < bytes)
    std::snprintf(summary, sizeof summary, "%zu files, %s: %s fetched in %.1f s (%.1f MB/s)", count,
                  Megabytes(bytes).c_str(), Megabytes(fetched).c_str(), seconds, speed);
  else
    std::snprintf(summary, sizeof summary, "%zu files, %s in %.1f s (%.1f MB/s)", count, Megabytes(bytes).c_str(),
                  seconds, speed);
  view.Line(summary);
  return bytes;
}

// Where the desktop shortcut is, or, when none could be made, why not: a
// path printed for a link that is not there would send the user looking.
void ReportDesktopShortcut(platform::ShellResult result, ProgressView& view) {
  const std::string link = DesktopShortcutPath();
  if (result == platform::kShellOk) {
    view.Line("shortcut: " + link);
    return;
  }
  if (link.empty()) {
    view.Line("tarvo-get: no desktop shortcut made: the system names no desktop folder", stderr);
    return;
  }
  const size_t slash = link.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? link : link.substr(0, slash);
  const std::string why = platform::IsDirectory(folder) ? "cannot write " + link : "no folder " + folder;
  view.Line("tarvo-get: no desktop shortcut made: " + why, stderr);
}

// What the verify found: the counts, the first damaged or missing names,
// the player's own files it left alone, and what a repair would fetch.
void PrintVerifyReport(const VerifyReport& report, ProgressView& view) {
  char counts[200];
  std::snprintf(counts, sizeof counts, "verify: %llu intact, %llu damaged, %llu missing, %zu not in the release",
                static_cast<unsigned long long>(report.intact), static_cast<unsigned long long>(report.damaged),
                static_cast<unsigned long long>(report.missing), report.unlisted.size());
  view.Line(counts);
  if (report.resumedIntact > 0)
    view.Line("  " + std::to_string(report.resumedIntact) + " of them found intact before the pause");
  for (size_t i = 0; i < report.wrong.size() && i < kNamesShown; ++i)
    view.Line(std::string("  ") + FindingText(report.wrong[i].finding) + ": " + report.wrong[i].name + " (" +
              report.wrong[i].why + ")");
  if (report.wrong.size() > kNamesShown)
    view.Line("  ... and " + std::to_string(report.wrong.size() - kNamesShown) + " more (see the log)");
  for (size_t i = 0; i < report.unlisted.size() && i < kNamesShown; ++i)
    view.Line("  not in the release (kept): " + report.unlisted[i]);
  if (report.unlisted.size() > kNamesShown)
    view.Line("  ... and " + std::to_string(report.unlisted.size() - kNamesShown) + " more not in the release");
  if (!report.wrong.empty()) view.Line("a repair would fetch " + Megabytes(report.repairBytes));
}

// A file that fails its check twice right after a clean fetch points at the
// machine, not at the download: the player is told so.
void PrintSuspects(const VerifyReport& report, ProgressView& view) {
  for (const std::string& name : report.suspect)
    view.Line("tarvo-get: " + name +
                  " failed its check twice right after a clean fetch; the disk or the memory of this computer may "
                  "be at fault (a disk check and a memory test can tell)",
              stderr);
}

}  // namespace tarvo_get
