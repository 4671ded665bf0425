// tarvo-get: the headless downloader and installer. It runs the engine the
// main window runs, with the same folder rules, and reports through its exit
// code:
//   0 done, 1 the run failed, 2 usage (or the folder was refused),
//   3 an archive failed to unpack, 4 interrupted (the work so far is kept),
//   5 a verify found damaged or missing files.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/download_checks.h"
#include "run/download_context.h"
#include "release/minisign_format.h"
#include "run/package_mode.h"
#include "run/server_set.h"
#include "install/package_check.h"
#include "install/package_extraction.h"
#include "install/registration.h"
#include "net/proxy_setup.h"
#include "platform/web_url.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "console_text.h"
#include "progress_view.h"
#include "update_check.h"
#include "support/download_log.h"
#include "support/file_utils.h"
#include "support/messages.h"
#include "telemetry/event_statistics.h"
#include "telemetry/install_report.h"

namespace {

using namespace VodoZorezire;
using tarvo_get::ProgressView;
using tarvo_get::TellUpdate;
using tarvo_get::UpdatedLine;

enum ExitCode { kDone = 0, kRunFailed = 1, kUsage = 2, kInstallFailed = 3, kInterrupted = 4, kDamageFound = 5 };

const char kUsageText[] =
    "usage: tarvo-get [--server URL] [--limit KBPS] [--no-install] [--register]\n"
    "                 [--launch] [--skip-space-check] [--quiet] [--telemetry]\n"
    "                 [--trust-key FILE] [--allow-downgrade] [--proxy URL|none|system] DIR\n"
    "       tarvo-get --package URL [--limit KBPS] [--skip-space-check] [--quiet]\n"
    "                 [--proxy URL|none|system] DIR\n"
    "       tarvo-get --verify [--server URL] [--skip-space-check] [--quiet] DIR\n"
    "       tarvo-get --repair [--server URL] [--limit KBPS] [--no-install] [--skip-space-check]\n"
    "                 [--quiet] DIR\n"
    "\n"
    "Downloads the game client into DIR (created when missing), verifies every\n"
    "file, resumes what an earlier run left, then unpacks the package archives.\n"
    "\n"
    "  --server URL        download server (else TARVO_SERVER_URL or the default);\n"
    "                      several, separated by spaces, are tried in turn\n"
    "  --package URL       download the one client archive at URL instead, in ranges\n"
    "                      fetched in parallel, into DIR/QZClient.zip; nothing is\n"
    "                      unpacked, and an interrupted run resumes its ranges\n"
    "  --verify            read every installed file against the release and report\n"
    "                      what is intact, damaged, missing, and files the release\n"
    "                      does not name (never deleted); changes nothing\n"
    "  --repair            verify, then fetch only what is damaged or missing (and\n"
    "                      unpack only the packages concerned), and read it back\n"
    "  --limit KBPS        cap the download speed at KBPS kilobytes a second\n"
    "  --proxy P           the proxy of every request: a URL (http://host:port,\n"
    "                      socks5://host:port), none, or system (the default: the\n"
    "                      system's settings; on Linux http_proxy, https_proxy,\n"
    "                      all_proxy and no_proxy)\n"
    "  --no-install        download only; leave the package archives packed\n"
    "  --register          after the install, register the game for uninstalling and\n"
    "                      put its shortcuts on the desktop and in the start menu\n"
    "  --launch            start DIR/Launcher.exe at the end\n"
    "  --skip-space-check  do not require free space on DIR's volume: 35 GB for a\n"
    "                      first install; over an installed game, what the update\n"
    "                      writes and its largest file\n"
    "  --quiet             print only errors\n"
    "  --version           print the version and the code page of file names\n"
    "  --telemetry         post the run's usage events and, after the install, the\n"
    "                      install report, as the game's own downloader does\n"
    "  --trust-key FILE    also trust the minisign public key in FILE for this run:\n"
    "                      the release's list must then carry a valid signature\n"
    "                      (may be given twice)\n"
    "  --allow-downgrade   install a signed release older than the one installed\n"
    "\n"
    "Ctrl-C pauses and keeps the work for the next run; a second Ctrl-C quits at once.\n"
    "Exit codes: 0 done, 1 download or launcher start failed, 2 usage or folder\n"
    "refused, 3 an archive failed to unpack, 4 interrupted, 5 the verify found\n"
    "damaged or missing files.\n";

struct Options {
  std::string server;
  bool haveServer = false;
  std::string packageUrl;  // package mode when not empty
  uint64_t limitKB = 0;
  bool install = true;
  bool registration = false;
  bool launch = false;
  bool checkSpace = true;
  bool quiet = false;
  bool telemetry = false;
  uint32_t runKind = RUN_KIND_DOWNLOAD;
  std::vector<std::string> trustedKeys;  // public key files' text
  bool allowDowngrade = false;
  ProxyMode proxyMode = ProxyMode::System;
  std::string proxyUrl;
  std::string dir;
};

std::atomic<int> g_interrupts{0};

// A second interrupt means the user does not want to wait for the pause.
void OnInterrupt() {
  if (g_interrupts.fetch_add(1) >= 1) std::_Exit(kInterrupted);
}

bool Interrupted() { return g_interrupts.load() > 0; }

// The servers a value names (separated by spaces), every one http or https:
// nothing else is ever fetched, and a folder taken for a URL fails at once.
bool AllWebUrls(const std::string& value) {
  const std::vector<std::string> urls = SplitUrlList(value);
  return !urls.empty() &&
         std::all_of(urls.begin(), urls.end(), [](const std::string& url) { return platform::IsWebUrl(url); });
}

// What was wrong and where the whole usage is: a slip of the keyboard does
// not bury its one line under the full text.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "tarvo-get: %s\n%s\n", problem.c_str(), Tr("Try 'tarvo-get --help' for more information."));
  return kUsage;
}

// A key file is checked as it is named: a run must not start trusting less
// than the user asked for.
int ReadTrustedKey(const std::string& path, Options& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return Usage(Format(Tr("--trust-key: cannot read %s"), path.c_str()));
  std::ostringstream text;
  text << in.rdbuf();
  MinisignPublicKey key;
  std::string problem;
  if (!ParsePublicKey(text.str(), key, &problem))
    return Usage(Format(Tr("--trust-key %s: %s"), path.c_str(), problem.c_str()));
  options.trustedKeys.push_back(text.str());
  return 0;
}

// 0 on success, else the exit code to end with.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    const size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      inlineValue = true;
    }
    const bool takesValue =
        arg == "--server" || arg == "--limit" || arg == "--package" || arg == "--trust-key" || arg == "--proxy";
    if (takesValue && !inlineValue) {
      if (i + 1 >= argc) return Usage(Format(Tr("%s needs a value"), arg.c_str()));
      value = argv[++i];
    } else if (!takesValue && inlineValue) {
      return Usage(Format(Tr("%s takes no value"), arg.c_str()));
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(Tr(kUsageText), stdout);
      std::exit(kDone);
    } else if (arg == "--version") {
      std::printf(Tr("tarvo-get %s, code page %u\n"), TARVO_VERSION, platform::ActiveCodePage());
      std::exit(kDone);
    } else if (arg == "--server") {
      if (!AllWebUrls(value))
        return Usage(Format(Tr("--server takes http:// or https:// URLs, not %s"), value.c_str()));
      options.server = value;
      options.haveServer = true;
    } else if (arg == "--proxy") {
      if (!ParseProxyChoice(value, options.proxyMode, options.proxyUrl))
        return Usage(Tr("--proxy takes a proxy URL, none or system"));
    } else if (arg == "--package") {
      if (!AllWebUrls(value))
        return Usage(Format(Tr("--package takes http:// or https:// URLs, not %s"), value.c_str()));
      options.packageUrl = value;
    } else if (arg == "--limit") {
      char* end = nullptr;
      const unsigned long long kb = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value[0] == '-' || kb > (1ull << 40))
        return Usage(Tr("--limit takes a number of kilobytes a second"));
      options.limitKB = kb;
    } else if (arg == "--no-install") {
      options.install = false;
    } else if (arg == "--register") {
      options.registration = true;
    } else if (arg == "--launch") {
      options.launch = true;
    } else if (arg == "--skip-space-check") {
      options.checkSpace = false;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg == "--telemetry") {
      options.telemetry = true;
    } else if (arg == "--verify" || arg == "--repair") {
      const uint32_t kind = arg == "--verify" ? RUN_KIND_VERIFY : RUN_KIND_REPAIR;
      if (options.runKind != RUN_KIND_DOWNLOAD && options.runKind != kind)
        return Usage(Tr("--verify reports only, --repair verifies too: one of them"));
      options.runKind = kind;
    } else if (arg == "--trust-key") {
      if (const int code = ReadTrustedKey(value, options)) return code;
    } else if (arg == "--allow-downgrade") {
      options.allowDowngrade = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(Format(Tr("unknown option %s"), arg.c_str()));
    } else if (options.dir.empty()) {
      options.dir = arg;
    } else {
      return Usage(Tr("only one folder, please"));
    }
  }
  if (options.dir.empty()) return Usage(Tr("the download folder is missing"));
  if (options.registration && !options.install)
    return Usage(Tr("--register registers an install: not with --no-install"));
  if (!options.packageUrl.empty() && (options.haveServer || options.registration || options.launch))
    return Usage(Tr("--package downloads the archive only: not with --server, --register or --launch"));
  if (options.runKind != RUN_KIND_DOWNLOAD &&
      (!options.packageUrl.empty() || options.registration || options.launch || options.telemetry))
    return Usage(
        Tr("--verify and --repair check an installed game: not with --package, --register, --launch or "
           "--telemetry"));
  if (options.runKind == RUN_KIND_VERIFY && (options.limitKB != 0 || !options.install))
    return Usage(Tr("--verify fetches no game file: not with --limit or --no-install"));
  if (!options.packageUrl.empty() && (!options.trustedKeys.empty() || options.allowDowngrade))
    return Usage(Tr("--trust-key and --allow-downgrade check a release's signed list: not with --package"));
  return 0;
}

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

// Names the proxy (never its credentials) and the way around it.
std::string ProxyFailureText(const std::string& url) {
  return "tarvo-get: " + Format(Tr("the proxy %s refused or failed the connection (check it, or try --proxy none)"),
                                ProxyForDisplay(ProxyFor(url)).c_str());
}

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

uint32_t RequestedPackageType(const Options& options) {
  return options.packageUrl.empty() ? PACKAGE_TYPE_PER_FILE : PACKAGE_TYPE_PACKAGE;
}

DownloadConfig RunConfig(const Options& options, const std::string& dir) {
  DownloadConfig config;
  config.targetDir = dir;
  config.packageType = RequestedPackageType(options);
  if (options.haveServer) config.serverBaseUrl = options.server;
  config.packageUrl = options.packageUrl;
  config.runKind = options.runKind;
  config.trustedKeys = options.trustedKeys;
  config.allowDowngrade = options.allowDowngrade;
  return config;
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

// The names as the console shows them: the first few, then how many in all.
std::string FailedFilesLine(const RunFailure& failure) {
  std::string line = Tr("files that failed: ");
  for (size_t i = 0; i < failure.files.size(); ++i)
    line += (i ? Tr(", ") : "") + platform::ActiveToUtf8(failure.files[i]);
  if (failure.fileCount > failure.files.size()) line += Format(Tr(" (%u in all)"), failure.fileCount);
  return line;
}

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

constexpr size_t kNamesShown = 10;

const char* FindingText(Finding finding) { return finding == Finding::Missing ? Tr("missing") : Tr("damaged"); }

unsigned long long Count(uint64_t value) { return static_cast<unsigned long long>(value); }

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

// The end of a verify or repair run whose download part ended with code:
// a verify says what it found and what a repair would fetch, a repair what
// it repaired.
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
                         report.wrong.size(), tarvo_get::FormatBytes(report.repairBytes).c_str()));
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
