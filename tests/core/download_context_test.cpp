/*
 * Checks CDownloadContext's progress snapshot, status and error texts, per-worker speed sampling,
 * elapsed-time sums and run start-up, plus CDownloadStateFile's completion record.
 * DownloadContextProbe reaches the context's internal counters (worker bytes, speeds, sample
 * times, run start ticks), so each rule is driven by setting values directly rather than by a real
 * download. Samples reach the context through the static OnItemProgress callback, GetProgress
 * reads them back as a DownloadProgress, and ResetCounters returns that snapshot to zeros. The
 * completion-record tests write a real ini file in a TempDir and open it again with a second
 * instance to see what the next run would read.
 */
#include "core/download_context.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "support/download_context_probe.h"
#include "support/download_log.h"
#include "support/temp_dir.h"
#include "support/test_release.h"

namespace VodoZorezire {
namespace {

using testing_support::ReadFile;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

#ifdef _WIN32
// Windows file names compare without regard to case, so there the record's lookup of "DATA/A.PAK"
// is expected to find "Data/a.pak"; elsewhere it must not.
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// Seven callbacks push speeds 100 to 700, and only the last five (300 to 700) remain in the
// average: 2500 / 5 = 500.
TEST(DownloadContext, ProgressKeepsTheLastFiveSpeedSamples) {
  CDownloadContext context;
  DownloadProgress p;
  context.GetProgress(p);
  EXPECT_EQ(p.speed, 0.0f);

  // The slots must exist before the probe touches indexes 0 and 1.
  context.AllocateWorkerSlots(2);
  context.SetTotalKB(100);
  context.AddCompletedKB(10);
  DownloadContextProbe::WorkerReceived(context, 0) = 10 * 1024;
  DownloadContextProbe::WorkerReceived(context, 1) = 20 * 1024;
  for (int i = 1; i <= 7; ++i) {
    DownloadContextProbe::WorkerSpeed(context, 0) = static_cast<float>(i * 100);
    // Each call records one speed sample along with the item's name and index; the index is
    // reported back unchanged (4 here).
    CDownloadContext::OnItemProgress("dir/f.bin", 4, &context);
  }
  context.GetProgress(p);
  EXPECT_FLOAT_EQ(p.speed, (300 + 400 + 500 + 600 + 700) / 5.0f);
  // Progress adds the completed KB to what each worker slot has received.
  EXPECT_FLOAT_EQ(p.progress, 0.4f);  // (10 + 10 + 20) KB of 100
  EXPECT_EQ(p.currentIndex, 4u);
  EXPECT_EQ(p.currentName, "dir/f.bin");

  // ResetCounters clears the samples, the current name and the progress together.
  context.ResetCounters();
  context.GetProgress(p);
  EXPECT_EQ(p.speed, 0.0f);
  EXPECT_EQ(p.currentName, "");
  EXPECT_EQ(p.progress, 0.0f);
}

// The snapshot's amounts in bytes; files already in place are done but were
// not received, so nothing is measured from them.
TEST(DownloadContext, SnapshotCountsBytesAndKeepsFilesInPlaceOutOfTheSpeed) {
  CDownloadContext context;
  context.AllocateWorkerSlots(1);
  context.SetTotalKB(4096);
  context.AddPresentKB(1024);
  // Arguments are the slot, the item's total bytes, then the bytes received so far: 3000 of 1 MiB.
  context.UpdateWorkerSlot(0, 1 << 20, 3000);
  CDownloadContext::OnItemProgress("a.bin", 1, &context);
  DownloadProgress p;
  context.GetProgress(p);
  // The 1024 KB already in place count as done: 1024 × 1024 + 3000. The total is 4096 × 1024
  // bytes.
  EXPECT_EQ(p.doneBytes, 1024u * 1024 + 3000);
  EXPECT_EQ(p.totalBytes, 4096u * 1024);
  // Nothing measured yields zero bytes per second, and a negative secondsLeft stands for no
  // estimate.
  EXPECT_EQ(p.bytesPerSecond, 0);
  EXPECT_LT(p.secondsLeft, 0);
  EXPECT_DOUBLE_EQ(DownloadContextProbe::CompletedKB(context), 1024);
  context.ResetCounters();
  context.GetProgress(p);
  EXPECT_EQ(p.doneBytes, 0u);
}

// GetProgress writes errorText only in the failed state; in any other state it leaves the caller's
// text as it was, so "kept" survives.
TEST(DownloadContext, ErrorTextOnlyWhileFailed) {
  CDownloadContext context;
  DownloadProgress p;
  context.SetState(DOWNLOAD_STATE_FAILED);
  context.SetError(DOWNLOAD_ERROR_NO_FILES_NEEDED);
  context.GetProgress(p);
  EXPECT_EQ(p.errorText, "无文件可下载");
  p.errorText = "kept";
  context.SetState(DOWNLOAD_STATE_PAUSED);
  context.GetProgress(p);
  EXPECT_EQ(p.errorText, "kept");
  // The downloading text is a printf template: index, count, percent, KB/s and name, in that
  // order; FormatStatusText fills it.
  EXPECT_STREQ(DownloadStateText(7), "[%d/%d|%.1f%%|%.2fKB/s]正在下载%s...");
  EXPECT_STREQ(DownloadErrorText(5), "未能成功下载全部文件");
}

// Trace: currentIndex 2 is shown as 3 of 9, progress 0.125 as 12.5%, and the speed with two
// decimals. Merging shows only the index and count, paused is a fixed text, and an unknown state
// such as 99 gives an empty string.
TEST(DownloadContext, StatusTextFillsTheDownloadingAndMergingTemplates) {
  DownloadProgress p;
  p.currentIndex = 2;
  p.fileCount = 9;
  p.progress = 0.125f;
  p.state = DOWNLOAD_STATE_DOWNLOADING;
  EXPECT_EQ(FormatStatusText(p, 64.5, "a/b.bin"), "[3/9|12.5%|64.50KB/s]正在下载a/b.bin...");
  p.state = DOWNLOAD_STATE_MERGING;
  EXPECT_EQ(FormatStatusText(p, 64.5, "pkg.zip"), "[3/9]正在合并文件pkg.zip...");
  p.state = DOWNLOAD_STATE_PAUSED;
  EXPECT_EQ(FormatStatusText(p, 64.5, "x"), "下载已暂停");
  p.state = 99;
  EXPECT_EQ(FormatStatusText(p, 0, "x"), "");
}

// The first update only stores bytes and progress (100 / 1000 = 0.1); a speed is computed only
// once enough time has passed since the stored sample.
TEST(DownloadContext, WorkerSlotRuleSamplesSpeedEveryHalfSecond) {
  CDownloadContext context;
  context.AllocateWorkerSlots(1);
  context.UpdateWorkerSlot(0, 1000, 100);  // first sample: no speed yet
  std::atomic<float>& speed = DownloadContextProbe::WorkerSpeed(context, 0);
  std::atomic<double>& bytes = DownloadContextProbe::WorkerBytes(context, 0);
  std::atomic<float>& sampleTime = DownloadContextProbe::WorkerSampleTime(context, 0);
  EXPECT_FLOAT_EQ(DownloadContextProbe::WorkerProgress(context, 0), 0.1f);
  EXPECT_EQ(bytes, 100);
  EXPECT_EQ(speed, 0.0f);
  // With the stored sample two seconds back, the next update measures (300 − 100) bytes over about
  // two seconds, roughly 100; the tolerance allows for clock drift.
  sampleTime = sampleTime - 2.0f;  // two seconds ago
  context.UpdateWorkerSlot(0, 1000, 300);
  EXPECT_NEAR(speed, 100.0f, 5.0f);
  EXPECT_EQ(bytes, 300);
  // A slot index past the allocated count must be ignored without touching memory.
  context.UpdateWorkerSlot(5, 1000, 300);  // beyond the slots: ignored
  context.ResetWorkerSlot(0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(speed, 0.0f);
}

// A pause asked for before any start has no run to wait for.
TEST(DownloadContext, APauseWithoutARunStartsNothing) {
  CDownloadContext context;
  // With no run in progress there is nothing for the returned handle to wait on, and the state
  // stays idle.
  EXPECT_FALSE(context.RequestPause().Valid());
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_IDLE);
}

TEST(DownloadContext, ElapsedTimeAddsClosedRunsOnly) {
  CDownloadContext context;
  std::atomic<int64_t>& runStart = DownloadContextProbe::RunStartTicks(context);
  const int64_t frequency = DownloadContextProbe::PerfFrequency(context);
  // The probe's counter frequency converts seconds into counter ticks.
  runStart = platform::PerformanceCounter() - 3 * frequency;
  // An open run started three seconds back reads as 3, and a second read stays at 3. A further run
  // of two seconds closed by EndTimedRun brings the sum to 5, and ClearElapsed drops it to zero.
  EXPECT_EQ(context.GetElapsedSeconds(), 3u);
  EXPECT_EQ(context.GetElapsedSeconds(), 3u);  // nothing open any more
  runStart = platform::PerformanceCounter() - 2 * frequency;
  context.EndTimedRun();
  EXPECT_EQ(context.GetElapsedSeconds(), 5u);
  context.ClearElapsed();
  EXPECT_EQ(context.GetElapsedSeconds(), 0u);
}

// The window's timer asks for the elapsed time while the main thread closes
// its run: each run is counted once, and (under ThreadSanitizer) the two
// never touch the segments at the same time.
TEST(DownloadContext, ElapsedTimeCountsEachRunOnceWhileTheWindowPolls) {
  // Twenty thousand one-second runs are closed while the second thread keeps reading; any run
  // counted twice or lost would move the total away from kRuns.
  CDownloadContext context;
  constexpr int kRuns = 20000;
  std::atomic<bool> done{false};
  platform::Thread window;
  ASSERT_TRUE(window.Start([&] {
    while (!done.load()) context.GetElapsedSeconds();
    return 0;
  }));
  for (int i = 0; i < kRuns; ++i) {
    DownloadContextProbe::RunStartTicks(context) =
        platform::PerformanceCounter() - DownloadContextProbe::PerfFrequency(context);  // a run of one second
    context.EndTimedRun();
  }
  done = true;
  window.Wait();
  EXPECT_EQ(context.GetElapsedSeconds(), static_cast<uint32_t>(kRuns));
}

// Counts calls to the factory below; it is a global so the captureless lambda can update it.
int g_guardsMade = 0;
struct CountingGuard : DLSDK {};

// Two starts on the same context must build one SDK guard only, must create the target folder with
// DL/Logs beneath it, and must log the main thread's start, the package type and the end.
TEST(DownloadContext, StartPreparesFoldersLogAndOneGuard) {
  TempDir dir;
  // The factory is installed before the context is created and reset to nullptr at the end, so
  // later tests build no CountingGuard.
  CDownloadContext::SetSdkGuardFactory([]() -> std::unique_ptr<DLSDK> {
    ++g_guardsMade;
    return std::make_unique<CountingGuard>();
  });
  CDownloadContext context;
  const std::string target = dir / "new/game";
  for (int run = 0; run < 2; ++run) {
    // Package type 5 runs nothing: start, type and end lines, state stays 1.
    ASSERT_TRUE(context.StartDownload(ConfigAt(target, 5)));
    // Waits up to 10000 for the main thread to end before the state is checked, and again on the
    // second run.
    EXPECT_TRUE(context.MainThread().Wait(10000));
    EXPECT_EQ(context.State(), DOWNLOAD_STATE_INITIALIZED);
  }
  CDownloadContext::SetSdkGuardFactory(nullptr);
  EXPECT_EQ(g_guardsMade, 1);
  EXPECT_EQ(DownloadContextProbe::GuardCount(context), 1u);
  EXPECT_TRUE(platform::IsDirectory(target + "/DL/Logs"));
  EXPECT_EQ(context.DlDir(), target + "/DL");
  EXPECT_EQ(context.RoutingMode(), 1);
  EXPECT_TRUE(DownloadContextProbe::UsesStateFile(context));
  EXPECT_FALSE(context.VerifiesExisting());
  // The main thread's end closes the log, so its text is read back from the path it used.
  EXPECT_FALSE(IsLogOpen());
  const std::string log = ReadText(CurrentLogPath());
  EXPECT_NE(log.find("Download Main Thread Start ...\n"), std::string::npos);
  EXPECT_NE(log.find("Package Type: 5\n"), std::string::npos);
  EXPECT_NE(log.find("Download Main Thread End ...\n"), std::string::npos);
}

// The values given before the start win over the environment, which stays
// the default for a context given none.
TEST(DownloadContext, SeedUrlFromTheGivenServerElseTheEnvironment) {
  // Trace: an empty server takes the environment's base and appends the data file name; a given
  // base with a doubled trailing slash ends up with a single slash; package runs use the package
  // URL, given or else from the environment.
  TempDir dir;
  CDownloadContext::SetSdkGuardFactory([]() -> std::unique_ptr<DLSDK> { return std::make_unique<CountingGuard>(); });
  testing_support::SetEnvironment("TARVO_SERVER_URL", "http://127.0.0.1:1/env/");
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", "http://127.0.0.1:1/env.zip");
  const struct {
    const char* server;
    const char* package;
    uint32_t type;
    const char* seed;
  } cases[] = {
      {"", "", PACKAGE_TYPE_PER_FILE, "http://127.0.0.1:1/env/qzrt_release_downloader.data"},
      {"http://127.0.0.1:2/given//", "", PACKAGE_TYPE_PER_FILE,
       "http://127.0.0.1:2/given/qzrt_release_downloader.data"},
      {"", "", PACKAGE_TYPE_PACKAGE, "http://127.0.0.1:1/env.zip"},
      {"", "http://127.0.0.1:2/given.zip", PACKAGE_TYPE_PACKAGE, "http://127.0.0.1:2/given.zip"},
  };
  for (const auto& c : cases) {
    CDownloadContext context;
    DownloadConfig config = ConfigAt(dir / "game", c.type);
    config.serverBaseUrl = c.server;
    config.packageUrl = c.package;
    // PrepareRun fills the seed URL without starting the main thread; CloseLog then closes the log
    // it left open.
    context.PrepareRun(config);
    CloseLog();
    EXPECT_EQ(context.SeedUrl(), c.seed) << c.server << c.package;
  }
  // Clearing both variables keeps them out of later tests.
  testing_support::SetEnvironment("TARVO_SERVER_URL", "");
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", "");
  CDownloadContext::SetSdkGuardFactory(nullptr);
}

// The text uses CRLF lines; "=1" marks a file done and "=0" does not, and "c.bin = 1 " still reads
// as done, so spaces around key and value are trimmed. A backslash in a lookup matches a forward
// slash.
TEST(CompletionRecord, IsAProfileFileReadOnceAndAppended) {
  TempDir dir;
  const std::string ini = dir / "download.ini";
  // Written by an earlier version with another section last.
  WriteFile(ini, "[State]\r\nData/a.pak=1\r\nb.bin=0\r\nc.bin = 1 \r\n[Other]\r\nkey=value");
  CDownloadStateFile record;
  record.SetPath(ini);
  EXPECT_TRUE(record.IsFileDone("Data/a.pak"));
  // Names match as the file system matches them.
  EXPECT_EQ(record.IsFileDone("DATA/A.PAK"), kNamesIgnoreCase);
  EXPECT_TRUE(record.IsFileDone("Data\\a.pak"));
  EXPECT_FALSE(record.IsFileDone("b.bin"));
  EXPECT_TRUE(record.IsFileDone("c.bin"));
  EXPECT_FALSE(record.IsFileDone("missing"));
  record.MarkFileDone("new/file.dat");
  // A second mark of the same name must add no second line (checked below with find against
  // rfind).
  record.MarkFileDone("new/file.dat");  // once only

  // A second reader (the next run) sees the same, and the other section survived.
  CDownloadStateFile next;
  next.SetPath(ini);
  EXPECT_TRUE(next.IsFileDone("new/file.dat"));
  EXPECT_TRUE(next.IsFileDone("Data/a.pak"));
  const std::string text = ReadFile(ini);
  EXPECT_NE(text.find("[Other]\r\nkey=value"), std::string::npos);
  EXPECT_EQ(text.find("new/file.dat=1"), text.rfind("new/file.dat=1"));
  // After marking, the first "[State]" in the file comes after "[Other]", and the new entry comes
  // after that; the other section is kept word for word.
  EXPECT_GT(text.find("new/file.dat=1"), text.find("[State]"));
  EXPECT_GT(text.find("[State]"), text.find("[Other]"));
}

// Any name that would otherwise read as a section, a key with another value, a comment, trimmed
// text, an escape or a line break is written with percent escapes; other names, spaces inside and
// non-ASCII included, are written as they are.
TEST(CompletionRecord, EveryNameRoundTripsAndOrdinaryNamesKeepTheFormat) {
  const struct {
    const char* name;
    const char* line;  // as written
  } cases[] = {
      {"[cfg]/a.ini", "%5Bcfg]/a.ini=1"},  // would read as a section header
      {"k=1x", "k%3D1x=1"},                // would read as "k" marked 1
      {";note.txt", "%3Bnote.txt=1"},      // would read as a comment
      {" lead.txt", "%20lead.txt=1"},      // spaces at either end would be trimmed
      {"trail.txt ", "trail.txt%20=1"},
      {"100%.txt", "100%25.txt=1"},  // '%' itself
      {"line\nbreak", "line%0Abreak=1"},
      {"data/a b[1].pak", "data/a b[1].pak=1"},  // ordinary: as it is
      {"Data/中文.pak", "Data/中文.pak=1"},
  };
  TempDir dir;
  const std::string ini = dir / "download.ini";
  {
    CDownloadStateFile record;
    record.SetPath(ini);
    for (const auto& c : cases) record.MarkFileDone(c.name);
  }
  const std::string text = ReadFile(ini);
  for (const auto& c : cases)
    EXPECT_NE(text.find("\r\n" + std::string(c.line) + "\r\n"), std::string::npos) << c.line << "\n" << text;

  CDownloadStateFile next;
  next.SetPath(ini);
  for (const auto& c : cases) EXPECT_TRUE(next.IsFileDone(c.name)) << c.name;
  // Escaped forms and parts of names must not read as marked: "k" is not the key of "k%3D1x", and
  // "100%25.txt" looked up literally is a different name from "100%.txt".
  for (const char* other : {"k", "cfg]/a.ini", "lead.txt", "100%25.txt", "line"})
    EXPECT_FALSE(next.IsFileDone(other)) << other;
}

// Before anything is marked the file may not exist and every lookup is false; the first mark
// creates it with the section header and CRLF line ends.
TEST(CompletionRecord, StartsTheFileWithItsSection) {
  TempDir dir;
  CDownloadStateFile record;
  record.SetPath(dir / "download.ini");
  EXPECT_FALSE(record.IsFileDone("x"));
  record.MarkFileDone("x");
  EXPECT_EQ(ReadFile(dir / "download.ini"), "[State]\r\nx=1\r\n");
}

}  // namespace
}  // namespace VodoZorezire
