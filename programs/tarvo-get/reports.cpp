// What tarvo-get tells at a run's end, line by line through the view.
#include "reports.h"

#include <cstdio>

#include "install/registration.h"
#include "net/proxy_setup.h"
#include "platform/codepage.h"
#include "console_text.h"
#include "platform/files.h"
#include "support/messages.h"

namespace tarvo_get {

using namespace VodoZorezire;

namespace {

constexpr size_t kNamesShown = 10;

const char* FindingText(Finding finding) { return finding == Finding::Missing ? Tr("missing") : Tr("damaged"); }

unsigned long long Count(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

// Names the proxy (never its credentials) and the way around it.
std::string ProxyFailureText(const std::string& url) {
  return "tarvo-get: " + Format(Tr("the proxy %s refused or failed the connection (check it, or try --proxy none)"),
                                ProxyForDisplay(ProxyFor(url)).c_str());
}

void PrintPackageSummary(ProgressView& view, const std::string& path, double seconds, const std::string& logPath) {
  const int64_t size = platform::FileSize64(path);
  const uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
  view.Line(Format(Tr("package, %s in %.1f s (%.1f MB/s)"), tarvo_get::FormatBytes(bytes).c_str(), seconds,
                   seconds > 0 ? static_cast<double>(bytes) / 1048576 / seconds : 0.0));
  view.Line(Tr("log: ") + logPath);
  // The archive's path last and on stdout even under --quiet: it is the
  // run's result, for scripts to take.
  view.EndLine();
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
}

// The names as the console shows them: the first few, then how many in all.
std::string FailedFilesLine(const RunFailure& failure) {
  std::string line = Tr("files that failed: ");
  for (size_t i = 0; i < failure.files.size(); ++i)
    line += (i ? Tr(", ") : "") + platform::ActiveToUtf8(failure.files[i]);
  if (failure.fileCount > failure.files.size()) line += Format(Tr(" (%u in all)"), failure.fileCount);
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
  if (fetched == 0)
    view.Line(Format(TrN("the %zu file is present (%s)", "all %zu files present (%s)", count), count,
                     tarvo_get::FormatBytes(bytes).c_str()));
  else if (fetched < bytes)
    view.Line(Format(
        TrN("%zu file, %s: %s fetched in %.1f s (%.1f MB/s)", "%zu files, %s: %s fetched in %.1f s (%.1f MB/s)", count),
        count, tarvo_get::FormatBytes(bytes).c_str(), tarvo_get::FormatBytes(fetched).c_str(), seconds, speed));
  else
    view.Line(Format(TrN("%zu file, %s in %.1f s (%.1f MB/s)", "%zu files, %s in %.1f s (%.1f MB/s)", count), count,
                     tarvo_get::FormatBytes(bytes).c_str(), seconds, speed));
  return bytes;
}

// Where the desktop shortcut is, or, when none could be made, why not: a
// path printed for a link that is not there would send the user looking.
void ReportDesktopShortcut(platform::ShellResult result, ProgressView& view) {
  const std::string link = DesktopShortcutPath();
  if (result == platform::kShellOk) {
    view.Line(Tr("shortcut: ") + link);
    return;
  }
  if (link.empty()) {
    view.Line(std::string("tarvo-get: ") + Tr("no desktop shortcut made: the system names no desktop folder"), stderr);
    return;
  }
  const size_t slash = link.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? link : link.substr(0, slash);
  const std::string why = platform::IsDirectory(folder) ? Format(Tr("cannot write %s"), link.c_str())
                                                        : Format(Tr("no folder %s"), folder.c_str());
  view.Line("tarvo-get: " + Format(Tr("no desktop shortcut made: %s"), why.c_str()), stderr);
}

// What the verify found: the counts, the first damaged or missing names and
// the player's own files it left alone.
void PrintVerifyReport(const VerifyReport& report, ProgressView& view) {
  const uint64_t read = report.intact + report.damaged + report.missing;
  view.Line(Format(TrN("verified %llu file: %llu intact, %llu damaged, %llu missing",
                       "verified %llu files: %llu intact, %llu damaged, %llu missing", read),
                   Count(read), Count(report.intact), Count(report.damaged), Count(report.missing)));
  if (report.resumedIntact > 0)
    view.Line(Format(Tr("  %llu of them found intact before the pause"), Count(report.resumedIntact)));
  for (size_t i = 0; i < report.wrong.size() && i < kNamesShown; ++i)
    view.Line(Format(Tr("  %s: %s (%s)"), FindingText(report.wrong[i].finding), report.wrong[i].name.c_str(),
                     tarvo_get::FindingReason(report.wrong[i].why).c_str()));
  if (report.wrong.size() > kNamesShown)
    view.Line(Format(Tr("  ... and %zu more (see the log)"), report.wrong.size() - kNamesShown));
  if (!report.unlisted.empty())
    view.Line(Format(TrN("%zu file the release does not name, kept as it is:",
                         "%zu files the release does not name, kept as they are:", report.unlisted.size()),
                     report.unlisted.size()));
  for (size_t i = 0; i < report.unlisted.size() && i < kNamesShown; ++i) view.Line("  " + report.unlisted[i]);
  if (report.unlisted.size() > kNamesShown)
    view.Line(Format(Tr("  ... and %zu more (see the log)"), report.unlisted.size() - kNamesShown));
}

// A file that fails its check twice right after a clean fetch points at the
// machine, not at the download: the player is told so.
void PrintSuspects(const VerifyReport& report, ProgressView& view) {
  for (const std::string& name : report.suspect)
    view.Line("tarvo-get: " + Format(Tr("%s failed its check twice right after a clean fetch; the disk or the memory "
                                        "of this computer may be at fault (a disk check and a memory test can tell)"),
                                     name.c_str()),
              stderr);
}

}  // namespace tarvo_get
