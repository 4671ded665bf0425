#include "run/download_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

TEST(DownloadContext, ProgressKeepsTheLastFiveSpeedSamples) {
  CDownloadContext context;
  DownloadProgress p;
  context.GetProgress(p);
  EXPECT_EQ(p.speed, 0.0f);

  context.AllocateWorkerSlots(2);
  context.SetTotalKB(100);
  context.AddCompletedKB(10);
  DownloadContextProbe::WorkerReceived(context, 0) = 10 * 1024;
  DownloadContextProbe::WorkerReceived(context, 1) = 20 * 1024;
  for (int i = 1; i <= 7; ++i) {
    DownloadContextProbe::WorkerSpeed(context, 0) = static_cast<float>(i * 100);
    CDownloadContext::OnItemProgress("dir/f.bin", 4, &context);
  }
  context.GetProgress(p);
  EXPECT_FLOAT_EQ(p.speed, (300 + 400 + 500 + 600 + 700) / 5.0f);
  EXPECT_FLOAT_EQ(p.progress, 0.4f);  // (10 + 10 + 20) KB of 100
  EXPECT_EQ(p.currentIndex, 4u);
  EXPECT_EQ(p.currentName, "dir/f.bin");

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
  context.UpdateWorkerSlot(0, 1 << 20, 3000);
  CDownloadContext::OnItemProgress("a.bin", 1, &context);
  DownloadProgress p;
  context.GetProgress(p);
  EXPECT_EQ(p.doneBytes, 1024u * 1024 + 3000);
  EXPECT_EQ(p.totalBytes, 4096u * 1024);
  EXPECT_EQ(p.bytesPerSecond, 0);
  EXPECT_LT(p.secondsLeft, 0);
  EXPECT_DOUBLE_EQ(DownloadContextProbe::CompletedKB(context), 1024);
  context.ResetCounters();
  context.GetProgress(p);
  EXPECT_EQ(p.doneBytes, 0u);
}

// A transfer that gave up its bytes (the server went away at 27 %) once
// took them back from what the window and the console show: 4.50 MB fell to
// 2.19 MB. Within a stage the amount and the share never fall; the next
// stage (its counters reset) starts from nothing.
TEST(DownloadContext, ShownProgressNeverFallsWhenATransferGivesUp) {
  CDownloadContext context;
  context.AllocateWorkerSlots(2);
  context.SetTotalKB(100);
  DownloadProgress p;
  const struct {
    const char* step;
    double worker0KB;
    double worker1KB;
    double completedKB;
    float shown;
  } steps[] = {
      {"both transfers under way", 20, 7, 0, 0.27f},    {"one gives up its bytes", 0, 7, 0, 0.27f},
      {"the retry brings less so far", 5, 8, 0, 0.27f}, {"the retry passes what was shown", 25, 8, 0, 0.33f},
      {"the file completes", 0, 8, 30, 0.38f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    DownloadContextProbe::WorkerReceived(context, 0) = s.worker0KB * 1024;
    DownloadContextProbe::WorkerReceived(context, 1) = s.worker1KB * 1024;
    if (s.completedKB > 0) context.AddCompletedKB(s.completedKB);
    CDownloadContext::OnItemProgress("f.bin", 0, &context);
    context.GetProgress(p);
    EXPECT_FLOAT_EQ(p.progress, s.shown);
    EXPECT_NEAR(static_cast<double>(p.doneBytes), s.shown * 100 * 1024, 1.0);
  }
  context.ResetCounters();
  context.AllocateWorkerSlots(2);
  context.SetTotalKB(100);
  DownloadContextProbe::WorkerReceived(context, 0) = 1024;
  CDownloadContext::OnItemProgress("f.bin", 0, &context);
  context.GetProgress(p);
  EXPECT_FLOAT_EQ(p.progress, 0.01f);
}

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
  EXPECT_STREQ(DownloadStateText(7), "[%d/%d|%.1f%%|%.2fKB/s]正在下载%s...");
  EXPECT_STREQ(DownloadErrorText(5), "未能成功下载全部文件");
}

// Of the causes noted, the one a player can do the most about stands; of
// equal ones, the first. Every noted file counts, the first three are named.
TEST(DownloadContext, FailureKeepsTheWeightiestCauseAndTheFirstFiles) {
  CDownloadContext context;
  const struct {
    FailureCause cause;
    const char* detail;
    const char* file;
    FailureCause stands;
    const char* standingDetail;
  } notes[] = {
      {FailureCause::Other, "other", "a", FailureCause::Other, "other"},
      {FailureCause::Damaged, "damaged", "b", FailureCause::Damaged, "damaged"},
      {FailureCause::Damaged, "damaged again", "c", FailureCause::Damaged, "damaged"},
      {FailureCause::Unreachable, "refused", "", FailureCause::Unreachable, "refused"},
      {FailureCause::NoSuchFile, "404", "d", FailureCause::Unreachable, "refused"},
      {FailureCause::DiskFull, "full", "", FailureCause::DiskFull, "full"},
      {FailureCause::SignatureInvalid, "signature", "", FailureCause::DiskFull, "full"},
  };
  for (const auto& n : notes) {
    SCOPED_TRACE(n.detail);
    context.NoteFailure(n.cause, n.detail, n.file);
    const RunFailure failure = context.Failure();
    EXPECT_EQ(static_cast<int>(failure.cause), static_cast<int>(n.stands));
    EXPECT_EQ(failure.detail, n.standingDetail);
  }
  const RunFailure failure = context.Failure();
  EXPECT_EQ(failure.files, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(failure.fileCount, 4u);
}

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
  sampleTime = sampleTime - 2.0f;  // two seconds ago
  context.UpdateWorkerSlot(0, 1000, 300);
  EXPECT_NEAR(speed, 100.0f, 5.0f);
  EXPECT_EQ(bytes, 300);
  context.UpdateWorkerSlot(5, 1000, 300);  // beyond the slots: ignored
  context.ResetWorkerSlot(0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(speed, 0.0f);
}

// A pause asked for before any start has no run to wait for.
TEST(DownloadContext, APauseWithoutARunStartsNothing) {
  CDownloadContext context;
  EXPECT_FALSE(context.RequestPause().Valid());
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_IDLE);
}

TEST(DownloadContext, ElapsedTimeAddsClosedRunsOnly) {
  CDownloadContext context;
  std::atomic<int64_t>& runStart = DownloadContextProbe::RunStartTicks(context);
  const int64_t frequency = DownloadContextProbe::PerfFrequency(context);
  runStart = platform::PerformanceCounter() - 3 * frequency;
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

int g_guardsMade = 0;
struct CountingGuard : DLSDK {};

TEST(DownloadContext, StartPreparesFoldersLogAndOneGuard) {
  TempDir dir;
  CDownloadContext::SetSdkGuardFactory([]() -> std::unique_ptr<DLSDK> {
    ++g_guardsMade;
    return std::make_unique<CountingGuard>();
  });
  CDownloadContext context;
  const std::string target = dir / "new/game";
  for (int run = 0; run < 2; ++run) {
    // Package type 5 runs nothing: start, type and end lines, state stays 1.
    ASSERT_TRUE(context.StartDownload(ConfigAt(target, 5)));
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
  EXPECT_FALSE(IsLogOpen());
  const std::string log = ReadText(CurrentLogPath());
  EXPECT_NE(log.find("Download Main Thread Start ...\n"), std::string::npos);
  EXPECT_NE(log.find("Package Type: 5\n"), std::string::npos);
  EXPECT_NE(log.find("Download Main Thread End ...\n"), std::string::npos);
}

// The values given before the start win over the environment, which stays
// the default for a context given none.
TEST(DownloadContext, SeedUrlFromTheGivenServerElseTheEnvironment) {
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
    context.PrepareRun(config);
    CloseLog();
    EXPECT_EQ(context.SeedUrl(), c.seed) << c.server << c.package;
  }
  testing_support::SetEnvironment("TARVO_SERVER_URL", "");
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", "");
  CDownloadContext::SetSdkGuardFactory(nullptr);
}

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
  record.MarkFileDone("new/file.dat");  // once only

  // A second reader (the next run) sees the same, and the other section survived.
  CDownloadStateFile next;
  next.SetPath(ini);
  EXPECT_TRUE(next.IsFileDone("new/file.dat"));
  EXPECT_TRUE(next.IsFileDone("Data/a.pak"));
  const std::string text = ReadFile(ini);
  EXPECT_NE(text.find("[Other]\r\nkey=value"), std::string::npos);
  EXPECT_EQ(text.find("new/file.dat=1"), text.rfind("new/file.dat=1"));
  EXPECT_GT(text.find("new/file.dat=1"), text.find("[State]"));
  EXPECT_GT(text.find("[State]"), text.find("[Other]"));
}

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
  for (const char* other : {"k", "cfg]/a.ini", "lead.txt", "100%25.txt", "line"})
    EXPECT_FALSE(next.IsFileDone(other)) << other;
}

// Each mark keeps the size and MD5 its file was accepted with, after the "1"
// that a profile reader takes as the mark's integer, so records of either
// program read in both; a changed mark replaces its line, once.
TEST(CompletionRecord, KeepsWhatEachFileWasAcceptedWith) {
  TempDir dir;
  const std::string ini = dir / "download.ini";
  const std::string md5A(32, 'A'), md5B(32, 'B');
  WriteFile(ini, "[State]\r\nold.bin=1\r\ndesc.bin=1,7," + md5A + "\r\nbad.bin=1,x,y\r\nzero.bin=0,7," + md5A +
                     "\r\nwrapped.bin=18446744073709551617,7," + md5A + "\r\nlong.bin=1,18446744073709551616," + md5A +
                     "\r\nlargest.bin=1,18446744073709551615," + md5A + "\r\n");
  const struct {
    const char* name;
    bool done;
    bool described;
    uint64_t size;
    const char* md5;
  } cases[] = {
      {"old.bin", true, false, 0, ""},  // written by the earlier program
      {"desc.bin", true, true, 7, md5A.c_str()},
      {"bad.bin", true, false, 0, ""},  // a description this program cannot read: a bare mark
      {"zero.bin", false, false, 0, ""},
      {"none.bin", false, false, 0, ""},
      // Numbers beyond 64 bits are no numbers: 2^64 + 1 does not wrap to a mark.
      {"wrapped.bin", false, false, 0, ""},
      {"long.bin", true, false, 0, ""},
      {"largest.bin", true, true, UINT64_MAX, md5A.c_str()},
  };
  CDownloadStateFile record;
  record.SetPath(ini);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordMark mark = record.Mark(c.name);
    EXPECT_EQ(mark.done, c.done);
    EXPECT_EQ(mark.described, c.described);
    EXPECT_EQ(mark.size, c.size);
    EXPECT_EQ(mark.md5, c.md5);
  }
  auto entry = [](const char* name, uint64_t size, const std::string& md5) {
    FileInfo f;
    f.name = name;
    f.size = size;
    std::snprintf(f.md5, sizeof f.md5, "%s", md5.c_str());
    return f;
  };
  EXPECT_FALSE(record.DisagreesWith(entry("old.bin", 1, md5B)));  // nothing known to disagree with
  EXPECT_FALSE(record.DisagreesWith(entry("desc.bin", 7, std::string(32, 'a'))));
  EXPECT_TRUE(record.DisagreesWith(entry("desc.bin", 7, md5B)));
  EXPECT_TRUE(record.DisagreesWith(entry("desc.bin", 8, md5A)));

  record.MarkFilesDone({entry("desc.bin", 9, md5B), entry("new.bin", 2, md5A), entry("old.bin", 1, md5B)});
  const std::string text = ReadFile(ini);
  EXPECT_NE(text.find("\r\ndesc.bin=1,9," + md5B + "\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("desc.bin=1,7,"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nnew.bin=1,2," + md5A + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nold.bin=1\r\n"), std::string::npos) << text;  // as the earlier program wrote it
  EXPECT_NE(text.find("\r\nzero.bin=0,7,"), std::string::npos) << text;  // a line not ours to change
  // Every mark's value starts with the integer a profile reader takes.
  CDownloadStateFile next;
  next.SetPath(ini);
  for (const char* name : {"desc.bin", "new.bin", "old.bin"}) {
    EXPECT_TRUE(next.IsFileDone(name)) << name;
    const size_t at = text.find(std::string("\r\n") + name + "=");
    EXPECT_EQ(std::strtol(text.c_str() + text.find('=', at) + 1, nullptr, 10), 1) << name;
  }
  EXPECT_EQ(next.Mark("desc.bin").size, 9u);
}

TEST(CompletionRecord, StartsTheFileWithItsSection) {
  TempDir dir;
  CDownloadStateFile record;
  record.SetPath(dir / "download.ini");
  EXPECT_FALSE(record.IsFileDone("x"));
  record.MarkFileDone("x");
  EXPECT_EQ(ReadFile(dir / "download.ini"), "[State]\r\nx=1\r\n");

  // An empty file (cut to nothing by a crash) gets its section too: marks
  // appended without it were read by no later run (the fuzzer found it).
  WriteFile(dir / "empty.ini", "");
  CDownloadStateFile empty;
  empty.SetPath(dir / "empty.ini");
  EXPECT_FALSE(empty.IsFileDone("x"));
  empty.MarkFileDone("x");
  EXPECT_EQ(ReadFile(dir / "empty.ini"), "[State]\r\nx=1\r\n");
  CDownloadStateFile next;
  next.SetPath(dir / "empty.ini");
  EXPECT_TRUE(next.IsFileDone("x"));
}

}  // namespace
}  // namespace VodoZorezire
