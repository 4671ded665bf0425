// The updater program the downloader carries and starts on its "autorun"
// path. The release's seed file is what it is handed as a torrent
// (HttpUrl + "/" + Torrent); it downloads the game into Dir with the engine
// (per file, DownloadLimit as the speed cap), listens to the downloader on
// 127.0.0.1 at InteractivePort and, on "quit", pauses the run (the work is
// kept for the next start) and ends. Exit codes: 0 done, 1 the run failed,
// 2 usage, 3 stopped by "quit".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/download_context.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/tcp.h"
#include "support/download_log.h"
#include "support/file_utils.h"
#include "updater/updater_progress.h"

namespace {

using namespace VodoZorezire;

enum ExitCode { kDone = 0, kRunFailed = 1, kUsage = 2, kQuit = 3 };

constexpr unsigned kPollMs = 100;
constexpr uint64_t kReportMs = 1000;

struct Options {
  std::string dir;
  std::string httpUrl;
  std::string torrent;
  unsigned long downloadLimitKB = 0;
  unsigned long port = 0;
  bool deleteDownloadInfo = false;
};

bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, 10);
  return !text.empty() && text[0] != '-' && *end == '\0' && value <= max;
}

// Every option is "-Key value" but "-DeleteDownloadInfo"; the upload and
// peer options are accepted and have nothing to do here.
bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "-DeleteDownloadInfo") {
      options.deleteDownloadInfo = true;
      continue;
    }
    if (key.size() < 2 || key[0] != '-' || i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (key == "-Dir") {
      options.dir = value;
    } else if (key == "-HttpUrl") {
      options.httpUrl = value;
    } else if (key == "-Torrent") {
      options.torrent = value;
    } else if (key == "-DownloadLimit") {
      if (!ParseNumber(value, 1ul << 30, options.downloadLimitKB)) return false;
    } else if (key == "-InteractivePort") {
      if (!ParseNumber(value, 65535, options.port)) return false;
    }
  }
  return !options.dir.empty() && !options.httpUrl.empty() && !options.torrent.empty();
}

// The downloader's commands, one line each; only "quit" means anything.
// Our reports go the other way.
class ControlLine {
 public:
  explicit ControlLine(unsigned long port) {
    if (port == 0 || !platform::StartNetworking()) return;
    m_networking = true;
    if (m_socket.Connect("127.0.0.1", static_cast<uint16_t>(port)) != platform::TcpSocket::ConnectResult::Connected)
      std::fprintf(stderr, "updater: no control connection on port %lu; running without it\n", port);
  }
  ~ControlLine() {
    m_socket.Close();
    if (m_networking) platform::StopNetworking();
  }
  ControlLine(const ControlLine&) = delete;
  ControlLine& operator=(const ControlLine&) = delete;

  bool QuitReceived() {
    while (m_socket.Valid() && m_socket.WaitReadable(0)) {
      char buffer[256];
      const long got = m_socket.Receive(buffer, sizeof buffer);
      if (got <= 0) {
        m_socket.Close();  // the downloader has gone: finish on our own
        break;
      }
      m_received.append(buffer, static_cast<size_t>(got));
    }
    for (size_t end; (end = m_received.find('\n')) != std::string::npos;) {
      std::string line = m_received.substr(0, end);
      m_received.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == "quit") return true;
    }
    return false;
  }

  // A report the window may take or leave; a downloader that stopped
  // reading is not waited for.
  void Report(const std::string& line) {
    if (m_socket.Valid() && !m_socket.SendAll(line.data(), line.size())) m_socket.Close();
  }

 private:
  platform::TcpSocket m_socket;
  std::string m_received;
  bool m_networking = false;
};

// The engine clears its counters as a run ends; the last report keeps the
// run's amounts, all of them done after a success.
class ProgressReporter {
 public:
  void Report(const CDownloadContext& context, ControlLine& control) {
    DownloadProgress progress;
    context.GetProgress(progress);
    if (progress.totalBytes > 0) m_amounts = progress;
    control.Report(FormatUpdaterProgressLine(progress));
  }
  void ReportEnd(const CDownloadContext& context, ControlLine& control) {
    DownloadProgress progress;
    context.GetProgress(progress);
    progress.currentIndex = m_amounts.currentIndex;
    progress.fileCount = m_amounts.fileCount;
    progress.doneBytes = m_amounts.doneBytes;
    progress.totalBytes = m_amounts.totalBytes;
    if (progress.state == DOWNLOAD_STATE_SUCCEEDED) {
      progress.currentIndex = progress.fileCount;
      progress.doneBytes = progress.totalBytes;
    }
    control.Report(FormatUpdaterProgressLine(progress));
  }

 private:
  DownloadProgress m_amounts;
};

int Pause(CDownloadContext& context) {
  context.RequestPause().Wait();
  return kQuit;
}

int Run(const Options& options) {
  std::string dir = MakeAbsolutePath(options.dir);
  CDownloadContext context;
  context.SetSpeedLimit(static_cast<uint64_t>(options.downloadLimitKB) * 1024);
  // The window or tarvo-get may be at work on the folder already.
  if (!context.ClaimWorkFolder(dir)) {
    std::fprintf(stderr, "updater: %s %s\n", context.FolderInUse() ? "another download is using" : "cannot lock",
                 dir.c_str());
    return kRunFailed;
  }
  DownloadConfig config;
  config.targetDir = dir;
  config.seedUrl = options.httpUrl + "/" + options.torrent;
  context.PrepareRun(config);
  if (!context.LaunchMainThread()) {
    CloseLog();
    return kRunFailed;
  }
  ControlLine control(options.port);
  ProgressReporter reporter;
  uint64_t nextReport = 0;
  while (!context.MainThread().Wait(kPollMs)) {
    if (control.QuitReceived()) return Pause(context);
    if (platform::TickCount64() >= nextReport) {
      reporter.Report(context, control);
      nextReport = platform::TickCount64() + kReportMs;
    }
  }
  reporter.ReportEnd(context, control);
  if (context.State() != DOWNLOAD_STATE_SUCCEEDED) {
    std::fprintf(stderr, "updater: %s %s\n", DownloadStateText(context.State()), DownloadErrorText(context.Error()));
    return kRunFailed;
  }
  // The completion record is the last work file the engine leaves after a
  // success; the log stays.
  if (options.deleteDownloadInfo) platform::DeleteFileAt(context.DlDir() + "/download.ini");
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: updater -Dir \"DIR\" -HttpUrl BASE -Torrent SEED [-DownloadLimit KBPS]\n"
                 "               [-InteractivePort N] [-DeleteDownloadInfo] [other options ignored]\n");
    return kUsage;
  }
  return Run(options);
}
