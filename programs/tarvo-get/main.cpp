// tarvo-get: the headless downloader and installer. It runs the engine the
// main window runs, with the same folder rules, and reports through its exit
// code:
//   0 done, 1 the run failed, 2 usage (or the folder was refused),
//   3 an archive failed to unpack, 4 interrupted (the work so far is kept),
//   5 a verify found damaged or missing files.
// This file runs the steps in order; the options are read in options.cpp,
// the end-of-run reports in reports.cpp, the progress line in
// progress_view.cpp.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "settings/download_checks.h"
#include "run/download_context.h"
#include "run/package_mode.h"
#include "run/server_set.h"
#include "install/package_check.h"
#include "install/package_extraction.h"
#include "install/registration.h"
#include "net/proxy_setup.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "console_text.h"
#include "options.h"
#include "progress_view.h"
#include "reports.h"
#include "update_check.h"
#include "support/download_log.h"
#include "support/file_utils.h"
#include "support/messages.h"
#include "telemetry/event_statistics.h"
#include "telemetry/install_report.h"

namespace {

using namespace VodoZorezire;
using namespace tarvo_get;

std::atomic<int> g_interrupts{0};

// A second interrupt means the user does not want to wait for the pause.
void OnInterrupt() {
  if (g_interrupts.fetch_add(1) >= 1) std::_Exit(kInterrupted);
}

bool Interrupted() { return g_interrupts.load() > 0; }

// The usage events and the install report at the moments the main window
// sends them; only when asked for, as unattended and mirror runs should not
// report unasked.
class Telemetry {
 public:
  Telemetry(bool enabled, ProgressView& view, const CDownloadContext& context)
      : m_enabled(enabled), m_view(view), m_context(context) {}
  // A report under way gets a while to arrive before the process ends.
  ~Telemetry() {
    if (m_report.Valid()) m_report.Wait(kReportWaitMs);
  }
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // The post's line carries the machine's address: it goes to the run's log
  // (opened again once the run has closed it), never to the console.
  void Post(uint64_t seconds, const char* event) {
    if (!m_enabled) return;
    m_view.EndLine();
    const bool reopen = !IsLogOpen() && !m_context.StartStamp().empty();
    if (reopen) OpenLog(m_context.DlDir(), m_context.StartStamp());
    PostStatisticsEvent(static_cast<int32_t>(seconds), event);
    if (reopen) CloseLog();
  }
  void StartInstallReport() {
    if (!m_enabled) return;
    m_report.Start([] {
      SendInstallReport();
      return 0;
    });
  }

 private:
  static constexpr unsigned kReportWaitMs = 10000;
  bool m_enabled;
  ProgressView& m_view;
  const CDownloadContext& m_context;
  platform::Thread m_report;
};

// Polls the run until it ends; pauses it on the first interrupt.
int WatchDownload(CDownloadContext& context, ProgressView& view) {
  platform::Thread pauser;
  for (;;) {
    const bool ended = context.MainThread().Wait(50);
    if (Interrupted() && !pauser.Valid() && !ended) {
      pauser = context.RequestPause();
      view.Line(std::string("tarvo-get: ") + Tr("pausing… (Ctrl-C again to quit now; partial files are kept)"), stderr);
    }
    DownloadProgress progress;
    context.GetProgress(progress);
    view.Update(progress, platform::TickCount64());
    if (pauser.Valid()) {
      if (pauser.Wait(0)) {
        context.GetProgress(progress);
        view.Update(progress, platform::TickCount64());
        return kInterrupted;
      }
      continue;
    }
    if (ended) return progress.state == DOWNLOAD_STATE_SUCCEEDED ? kDone : kRunFailed;
  }
}

// Unpacks every package archive, one at a time, naming each as it starts.
int Install(const std::string& dir, ProgressView& view, const std::string& logPath) {
  CPackageExtractor extractor(dir);
  for (;;) {
    // An interrupt waits for the archive under way, then stops.
    if (Interrupted() && !extractor.IsExtracting()) break;
    const ExtractStep step = extractor.ExtractNextPackage();
    if (step == ExtractStep::Busy) {
      extractor.WaitForExtraction(200);
    } else if (step == ExtractStep::Started) {
      char count[64];
      std::snprintf(count, sizeof count, " (%u/%u)", extractor.PackagesStarted(), extractor.PackageCount());
      view.Line(std::string(Tr("正在解压并安装package文件")) + " " + extractor.CurrentPackage() + count);
    } else if (step == ExtractStep::Finished) {
      return kDone;
    } else {
      break;
    }
  }
  extractor.WaitForExtraction();
  int failed = 0;
  for (const PackageOutcome& outcome : extractor.Outcomes()) {
    if (outcome.Succeeded()) continue;
    ++failed;
    std::string text = "tarvo-get: " + Format(Tr("%s could not be unpacked (%s"), outcome.name.c_str(),
                                              Tr(ZipResultText(outcome.result)));
    if (!outcome.failedItem.empty()) text += Format(Tr(", first bad item %s"), outcome.failedItem.c_str());
    if (outcome.opened)
      text += Format(TrN(", %u of %u item failed", ", %u of %u items failed", outcome.itemCount),
                     static_cast<unsigned>(outcome.failedItems), static_cast<unsigned>(outcome.itemCount));
    view.Line(text + Tr("); it was kept for the next run"), stderr);
  }
  if (failed == 0 && Interrupted()) return kInterrupted;
  view.Line(std::string("tarvo-get: ") + Tr("log: ") + logPath, stderr);
  return kInstallFailed;
}

// DIR as the run uses it: absolute, without trailing separators (a drive's
// root keeps its own).
std::string DownloadFolder(const std::string& given) {
  std::string dir = MakeAbsolutePath(given);
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

// Whether the folder may take the download, by the main window's rules;
// says why not.
bool FolderAccepted(const std::string& dir, bool checkSpace) {
  double freeGB = 0;
  std::string problem;
  const DirectoryCheck check = CheckDownloadDirectory(dir, checkSpace, &freeGB, &problem);
  if (check == DirectoryCheck::Usable) return true;
  if (check == DirectoryCheck::NotWritable) {
    std::fprintf(stderr, "tarvo-get: %s\n", Format(Tr("cannot write to %s: %s"), dir.c_str(), problem.c_str()).c_str());
    return false;
  }
  std::string detail = dir;
  if (check == DirectoryCheck::NotEnoughSpace) {
    detail += Format(Tr(": %.1f GB free, %d GB needed (--skip-space-check to go ahead)"), freeGB, kRequiredSpaceGB);
  }
  // The window's sentence for a lack of space names the size in its own words.
  const std::string message = check == DirectoryCheck::NotEnoughSpace
                                  ? Tr("not enough free space on the disk of the download folder")
                                  : Tr(DirectoryCheckMessage(check).c_str());
  std::fprintf(stderr, "tarvo-get: %s\n  %s\n", message.c_str(), detail.c_str());
  return false;
}

ProgressView::Mode ViewMode(bool quiet) {
  if (quiet) return ProgressView::Mode::Quiet;
  return platform::IsTerminal(platform::StandardStream::Output) ? ProgressView::Mode::Terminal
                                                                : ProgressView::Mode::Plain;
}

// What the steps after the folder check share.
struct Run {
  const Options& options;
  const std::string& dir;
  CDownloadContext& context;
  ProgressView& view;
  Telemetry& telemetry;
  std::string logPath;           // the download's log, once it has ended
  uint32_t downloadSeconds = 0;  // the engine's count for the download
  UpdatePlan update;             // over an installed game: what the check found
  bool begun = false;            // the start event went out
};

// The cause first, as a command-line HTTP client says it, then the stage
// that failed, the files and the log.
void TellFailure(Run& run) {
  const RunFailure failure = run.context.Failure();
  if (failure.cause == FailureCause::Proxy)
    run.view.Line(ProxyFailureText(run.context.SeedUrl()), stderr);
  else if (!failure.detail.empty())
    run.view.Line("tarvo-get: " + tarvo_get::CauseText(failure), stderr);
  run.view.Line(std::string("tarvo-get: ") + Tr(DownloadStateText(DOWNLOAD_STATE_FAILED)) + " " +
                    Tr(DownloadErrorText(run.context.Error())),
                stderr);
  if (!failure.files.empty()) run.view.Line("tarvo-get: " + FailedFilesLine(failure), stderr);
  run.view.Line(std::string("tarvo-get: ") + Tr("log: ") + run.logPath, stderr);
}

// A run that did not start: why, and the exit code.
int StartRefused(Run& run) {
  if (run.context.FolderInUse()) {
    run.view.Line(
        "tarvo-get: " +
            Format(Tr("another download is using %s; wait for it to end or choose another folder"), run.dir.c_str()),
        stderr);
    return kUsage;
  }
  run.view.Line(std::string("tarvo-get: ") + Tr("未能正确启动下载进程!"), stderr);
  run.view.Line(std::string("tarvo-get: ") + Tr("log: ") + CurrentLogPath(), stderr);
  return kRunFailed;
}

// The start event, once, as the window sends it: once the download has
// started, so that its line goes to that run's log. Over an installed game
// the check before it posts nothing unless it ends the run: then begin and
// its end go to the check's log.
void PostBegin(Run& run) {
  if (run.begun) return;
  run.begun = true;
  run.telemetry.Post(0, "begin");
}

// Watches a started run to its end: kDone, or the exit code to end with
// once the failure or the pause has been told.
int WatchRun(Run& run, ProgressView& view) {
  const int outcome = WatchDownload(run.context, view);
  run.logPath = CurrentLogPath();
  run.downloadSeconds = run.context.GetElapsedSeconds();
  if (outcome != kDone) PostBegin(run);
  if (outcome == kInterrupted) {
    run.telemetry.Post(run.downloadSeconds, "pause_dl");
    run.view.Line(std::string("tarvo-get: ") + Tr("paused: run again to resume"), stderr);
  } else if (outcome == kRunFailed) {
    run.telemetry.Post(run.downloadSeconds, "fail");
    TellFailure(run);
  }
  return outcome;
}

// Over an installed game the release is read first: what the update writes,
// fetches and needs is said before it starts, and that space is the rule.
int CheckInstalledGame(Run& run) {
  DownloadConfig config = RunConfig(run.options, run.dir);
  config.runKind = RUN_KIND_UPDATE_CHECK;
  if (!run.context.StartDownload(config)) return StartRefused(run);
  run.view.Line("installed game found: checking the release for an update");
  // The check's stages are no download's: only its outcome is told.
  ProgressView quiet(ProgressView::Mode::Quiet, 80, 0);
  if (const int outcome = WatchRun(run, quiet)) return outcome;
  run.update = run.context.UpdatePlanned();
  return TellUpdate(run.update, run.dir, run.options.checkSpace, run.view) ? kDone : kUsage;
}

// Starts the download and watches it to its end.
int Download(Run& run) {
  DownloadConfig config = RunConfig(run.options, run.dir);
  // The release the check read serves the download: the seed and the list
  // are fetched once.
  config.useCheckedRelease = run.update.made;
  if (!run.context.StartDownload(config)) return StartRefused(run);
  PostBegin(run);
  return WatchRun(run, run.view);
}

// As the window ends a package run: the archive stays packed.
// The archive is called done only when it reads whole and every entry has
// its CRC-32 (an entry that fails has its bytes fetched again from the
// first server): the record of a run may name bytes never written.
int FinishPackageRun(Run& run, double seconds) {
  std::string problem;
  const std::string firstServer = SplitUrlList(run.options.packageUrl).front();
  if (!ConfirmPackageArchive(PackagePath(run.dir), firstServer, &problem)) {
    run.telemetry.Post(run.downloadSeconds, "fail");
    run.view.Line(
        std::string("tarvo-get: ") + Format(Tr("the package archive %s is damaged: %s"),
                                            NormalizeSeparators(PackagePath(run.dir)).c_str(), problem.c_str()),
        stderr);
    run.view.Line(std::string("tarvo-get: ") + Tr("log: ") + run.logPath, stderr);
    return kRunFailed;
  }
  PrintPackageSummary(run.view, NormalizeSeparators(PackagePath(run.dir)), seconds, run.logPath);
  run.telemetry.Post(run.downloadSeconds, "succeed");
  return kDone;
}

// Unpacks the packages, then registers the game when asked: kDone, or the
// exit code to end with. *extractSeconds: how long the unpacking took.
int InstallAndRegister(Run& run, uint64_t bytes, uint64_t* extractSeconds) {
  // The install step writes into the run's log too.
  OpenLog(run.context.DlDir(), run.context.StartStamp());
  const uint64_t extractStart = platform::TickCount64();
  const int installed = Install(run.dir, run.view, run.logPath);
  *extractSeconds = (platform::TickCount64() - extractStart) / 1000;
  CloseLog();
  if (installed == kInterrupted) {
    run.telemetry.Post(*extractSeconds + run.downloadSeconds, "pause_uz");
    run.view.Line(std::string("tarvo-get: ") + Tr("paused: run again to unpack the rest"), stderr);
    return kInterrupted;
  }
  if (installed != kDone) return installed;
  run.telemetry.StartInstallReport();
  if (run.options.registration) {
    // As the main window ends an install, with its default of a desktop
    // shortcut (there is no settings dialog to switch it off here).
    const platform::ShellResult desktop = RegisterInstallation(run.dir, bytes, true);
    ReportDesktopShortcut(desktop, run.view);
    run.view.Line(Tr("start menu: ") + StartMenuFolder());
  }
  return kDone;
}

// The end of a verify or repair run whose download part ended with code:
// a verify says what it found and what a repair would fetch at most, a
// repair what it repaired and the bytes it really received (a rebuild by
// blocks fetches only the damaged blocks).
int FinishVerifyRun(Run& run, int code) {
  const VerifyReport& report = run.context.Report();
  if (code == kInterrupted) return code;
  if (report.checked) PrintVerifyReport(report, run.view);
  if (run.options.runKind == RUN_KIND_VERIFY) {
    if (code != kDone) return code;
    if (report.wrong.empty())
      run.view.Line(Tr("every file is intact"));
    else
      run.view.Line(Format(Tr("a repair would fetch %s (tarvo-get --repair)"),
                           tarvo_get::FormatBytes(report.repairBytes).c_str()));
    run.view.Line(Tr("log: ") + run.logPath);
    return report.wrong.empty() ? kDone : kDamageFound;
  }
  PrintSuspects(report, run.view);
  if (code != kDone) return code;
  if (report.wrong.empty()) {
    run.view.Line(Tr("nothing to repair: every file is intact"));
  } else {
    run.view.Line(Format(TrN("repaired %zu file: %s fetched and checked", "repaired %zu files: %s fetched and checked",
                             report.wrong.size()),
                         report.wrong.size(), tarvo_get::FormatBytes(run.context.ReceivedBytes()).c_str()));
  }
  uint64_t extractSeconds = 0;
  if (run.options.install) {
    if (const int installed = InstallAndRegister(run, 0, &extractSeconds)) return installed;
  }
  run.view.Line(Tr("log: ") + run.logPath);
  return kDone;
}

int Launch(const std::string& dir, ProgressView& view) {
  CPackageExtractor launcher(dir);
  platform::MakeExecutable(dir + "/Launcher.exe");
  if (!launcher.LaunchInstaller()) {
    view.Line("tarvo-get: " + std::string(Tr(CPackageExtractor::LaunchFailureMessage().c_str())), stderr);
    return kRunFailed;
  }
  view.Line(Format(Tr("started %s"), (dir + "/Launcher.exe").c_str()));
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  // First: a usage error in Chinese must reach a Windows console whole.
  platform::UseUtf8Console();
  Options options;
  if (int code = ParseArguments(argc, argv, options)) return code;
  SetProxyChoice(options.proxyMode, options.proxyUrl);
  const std::string dir = DownloadFolder(options.dir);
  // Over an installed game the space an update needs is known only once
  // its release has been read.
  const bool installed = options.runKind == RUN_KIND_DOWNLOAD &&
                         RequestedPackageType(options) == PACKAGE_TYPE_PER_FILE && HoldsCompleteInstall(dir);
  if (!FolderAccepted(dir, options.checkSpace && !installed)) return kUsage;

  ProgressView view(ViewMode(options.quiet), platform::TerminalColumns(), 5000);
  view.SetCheckingRun(options.runKind != RUN_KIND_DOWNLOAD);
  // The progress line is ours; the log keeps its messages to its file.
  SetLogConsoleCopy(false);
  platform::SetInterruptHandler(&OnInterrupt);
  CDownloadContext context;
  context.SetSpeedLimit(options.limitKB * 1024);
  Telemetry telemetry(options.telemetry, view, context);
  Run run{options, dir, context, view, telemetry, std::string(), 0, UpdatePlan(), false};
  if (installed) {
    if (const int code = CheckInstalledGame(run)) return code;
  }
  const uint64_t start = platform::TickCount64();
  if (options.runKind != RUN_KIND_DOWNLOAD) return FinishVerifyRun(run, Download(run));
  if (const int code = Download(run)) return code;
  const double seconds = static_cast<double>(platform::TickCount64() - start) / 1000;
  if (RequestedPackageType(options) == PACKAGE_TYPE_PACKAGE) return FinishPackageRun(run, seconds);
  const uint64_t bytes = PrintFilesSummary(context, seconds, view);
  const std::string updated = UpdatedLine(run.update, context.ReceivedBytes());
  if (!updated.empty()) view.Line(updated);

  uint64_t extractSeconds = 0;
  if (options.install) {
    if (const int code = InstallAndRegister(run, bytes, &extractSeconds)) return code;
  }
  telemetry.Post(extractSeconds + run.downloadSeconds, "succeed");
  view.Line(Tr("files: ") + dir);
  view.Line(Tr("log: ") + run.logPath);
  return options.launch ? Launch(dir, view) : kDone;
}
