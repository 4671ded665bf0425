// Package mode: planning the ranges, fetching them straight into the
// package's partial file (resumed, retried, abandoned, paused), and the
// subfiles of earlier runs, resumed and merged into the package. Granules
// are 1 MiB here (so ranges of 64 KiB), so that a package stays small.
#include "run/package_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "run/run_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "support/download_context_probe.h"

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::RandomBytes;
using testing_support::WriteFile;

constexpr int64_t kMiB = 1048576;

std::string Subfile(const TempDir& dir, int index) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, "R%02d", index);
  return dir / (std::string("QZClient.zip") + suffix);
}

class PackageRun : public ::testing::Test, public RunFixture {
 protected:
  void SetUp() override {
    SetSubfileGranularity(kMiB);
    testing_support::SetEnvironment("TARVO_PACKAGE_URL", server.Url("/pkg.zip"));
  }
  void TearDown() override {
    SetSubfileGranularity(0);
    testing_support::SetEnvironment("TARVO_PACKAGE_URL", "");
  }

  void Serve(int64_t size, unsigned version = 77) {
    package = RandomBytes(static_cast<size_t>(size), version);
    WriteFile(serverRoot / "pkg.zip", package);
  }
  // The range of subfile d as the package holds it.
  std::string Range(int d, int64_t skip = 0) const {
    const int64_t begin = d * kMiB + skip;
    return package.substr(static_cast<size_t>(begin),
                          static_cast<size_t>(std::min<int64_t>(kMiB - skip, package.size() - begin)));
  }
  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const auto& r : server.RequestsFor("/pkg.zip"))
      if (r.method == "GET") ranges.push_back(r.range);
    return ranges;
  }
  static std::string Header(int64_t first, int64_t last) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(last);
  }
  // "bytes=a-b" as {a, b}.
  static std::pair<int64_t, int64_t> Bounds(const std::string& header) {
    const size_t dash = header.find('-');
    return {std::atoll(header.c_str() + 6), std::atoll(header.c_str() + dash + 1)};
  }
  // The requested spans, in order of their first byte.
  std::vector<std::pair<int64_t, int64_t>> AskedSpans() const {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const std::string& range : Ranges()) spans.push_back(Bounds(range));
    std::sort(spans.begin(), spans.end());
    return spans;
  }
  // The spans of the partial package the record names as on disk, both ends
  // included.
  std::vector<std::pair<int64_t, int64_t>> RecordedSpans() const {
    std::vector<std::pair<int64_t, int64_t>> spans;
    const std::string text = ReadFile(target / "DL/package.ini");
    const size_t done = text.find("\nDone=");
    if (done == std::string::npos) return spans;
    std::string list = text.substr(done + 6, text.find('\n', done + 1) - done - 6);
    for (size_t at = 0; at < list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      spans.push_back(Bounds("bytes=" + list.substr(at, comma - at)));
      at = comma + 1;
    }
    return spans;
  }
  // What the record names is the package's, byte for byte, in the partial
  // package.
  void ExpectRecordedBytesArePackages() const {
    const std::string partial = ReadFile(target / "QZClient.zip.tmp");
    ASSERT_EQ(partial.size(), package.size());
    for (const auto& span : RecordedSpans()) {
      const size_t at = static_cast<size_t>(span.first), n = static_cast<size_t>(span.second - span.first + 1);
      EXPECT_TRUE(partial.compare(at, n, package, at, n) == 0) << span.first << "-" << span.second;
    }
  }
  // The spans, in order, tile [from, to] with no byte asked twice, none
  // longer than a range (64 KiB here).
  static void ExpectTiled(const std::vector<std::pair<int64_t, int64_t>>& spans, int64_t from, int64_t to,
                          int64_t longest = kMiB / 16) {
    int64_t next = from;
    for (const auto& span : spans) {
      EXPECT_EQ(span.first, next);
      EXPECT_LE(span.second - span.first + 1, longest);
      next = span.second + 1;
    }
    EXPECT_EQ(next, to + 1);
  }
  // The If-Range of each range request; "-" where there was none.
  std::vector<std::string> IfRanges() const {
    std::vector<std::string> values;
    for (const auto& r : server.RequestsFor("/pkg.zip")) {
      if (r.method != "GET") continue;
      std::string value = "-";
      for (const auto& h : r.headers)
        if (h.first == "If-Range") value = h.second;
      values.push_back(value);
    }
    return values;
  }
  // Each case of a table starts from an empty folder.
  // The context keeps its claim on the folder between runs, and Windows
  // removes no open file: everything but the lock file goes.
  void ClearTarget() {
    for (const auto& entry : std::filesystem::directory_iterator(target.path())) {
      if (entry.path().filename() != "DL") {
        std::filesystem::remove_all(entry);
        continue;
      }
      for (const auto& item : std::filesystem::directory_iterator(entry.path()))
        if (item.path().filename() != "download.lock") std::filesystem::remove_all(item);
    }
  }
  // A run of which every range breaks off after 10000 bytes, three times:
  // the record names the first 30000 bytes of each range of 64 KiB tried
  // (the first abandoned range ends the run).
  void LeavePartialRanges() {
    server.SetFault("/pkg.zip", Fault::DropAfterBytes(10000).OnlyFor("GET"));
    EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
    EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED) << log;
    const std::vector<std::pair<int64_t, int64_t>> recorded = RecordedSpans();
    EXPECT_FALSE(recorded.empty());
    for (const auto& span : recorded) {
      EXPECT_EQ(span.first % (kMiB / 16), 0) << span.first;
      EXPECT_EQ(span.second, span.first + 29999);
    }
    ExpectRecordedBytesArePackages();
    server.ClearFaults();
    server.ClearRequests();
    platform::SleepMs(1100);  // the next run's log is a file of its own
  }
  void ExpectMergedPackage() {
    EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
    // Compared whole, not printed: a difference in megabytes of bytes says nothing.
    EXPECT_TRUE(ReadFile(target / "QZClient.zip") == package) << "the merged package differs from the server's";
    for (int d = 0; d < 4; ++d) {
      EXPECT_FALSE(platform::PathExists(Subfile(target, d))) << d;
      EXPECT_FALSE(platform::PathExists(Subfile(target, d) + ".tmp")) << d;
    }
  }

  std::string package;
};

TEST_F(PackageRun, PlansOneRangePerGranuleWithTheLastOneShort) {
  struct Case {
    int64_t size;
    std::vector<std::pair<int64_t, int64_t>> ranges;  // begin, end
  };
  const Case cases[] = {
      {2 * kMiB, {{0, kMiB - 1}, {kMiB, 2 * kMiB - 1}}},
      {2 * kMiB + 1, {{0, kMiB - 1}, {kMiB, 2 * kMiB - 1}, {2 * kMiB, 2 * kMiB}}},
      {0, {}},
  };
  DownloadConfig config = BareConfigAt(target.path());
  config.seedUrl = server.Url("/pkg.zip");
  context.Configure(config);
  for (const Case& c : cases) {
    Serve(c.size);
    SubfilePlan plan;
    plan.tasks.resize(3);
    ASSERT_TRUE(PlanSubfiles(context, plan)) << c.size;
    const std::vector<SubfileTask>& tasks = plan.tasks;
    ASSERT_EQ(tasks.size(), c.ranges.size()) << c.size;
    EXPECT_DOUBLE_EQ(plan.size / 1024, static_cast<double>(c.size) / 1024);
    for (size_t d = 0; d < tasks.size(); ++d) {
      EXPECT_EQ(tasks[d].beginOffset, c.ranges[d].first) << c.size << " " << d;
      EXPECT_EQ(tasks[d].endOffset, c.ranges[d].second) << c.size << " " << d;
      EXPECT_EQ(tasks[d].size, c.ranges[d].second - c.ranges[d].first + 1);
      EXPECT_EQ(tasks[d].index, static_cast<int32_t>(d));
      EXPECT_EQ(tasks[d].path, Subfile(target, static_cast<int>(d)));
    }
  }
}

TEST_F(PackageRun, APackageOfMoreThanAHundredSubfilesIsRefused) {
  WriteFile(serverRoot / "pkg.zip", "");
  std::filesystem::resize_file(serverRoot / "pkg.zip", 100 * kMiB + 1);  // sparse: only its size is asked
  EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 0);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED);
  EXPECT_TRUE(Logged("Subfile Granularity: 1.000000 MB, Subfile Count: 101\n")) << log;
  EXPECT_TRUE(Logged(":[Error]GEN SUB TASKS::Package of 101 subfiles is over the limit of 100 subfiles")) << log;
  EXPECT_TRUE(Ranges().empty());
}

// Every byte asked for once, over five connections, straight into the
// partial package: no subfile is written and nothing is merged; the record
// goes with the partial package once it has its name.
TEST_F(PackageRun, FetchesEveryRangeIntoThePackageOnce) {
  Serve(3 * kMiB + 1000);
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  ExpectMergedPackage();
  ExpectTiled(AskedSpans(), 0, 3 * kMiB + 999);
  EXPECT_TRUE(Logged("DOWNLOAD FILE INFO::Download thread count: 5\n"));
  EXPECT_TRUE(Logged("MERGE FILE::Every range is in " + target / "QZClient.zip.tmp")) << log;
  EXPECT_FALSE(Logged("Start to merge file")) << log;
  EXPECT_FALSE(Logged("QZClient.zipR")) << log;  // no subfile
  EXPECT_FALSE(platform::PathExists(target / "QZClient.zip.tmp"));
  EXPECT_FALSE(platform::PathExists(target / "DL/package.ini"));
}

// Behind a mirror that redirects, the plan is made from the size of what
// the ranges will fetch.
TEST_F(PackageRun, APackageBehindARedirectIsPlannedAndFetched) {
  Serve(2 * kMiB + 10);
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", server.Url("/moved.zip"));
  server.SetFault("/moved.zip", Fault::RedirectTo("/pkg.zip"));
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1) << log;
  ExpectMergedPackage();
  ExpectTiled(AskedSpans(), 0, 2 * kMiB + 9);
}

TEST_F(PackageRun, PresentSubfilesAreNotFetchedAgain) {
  Serve(2 * kMiB + 10);
  for (int d = 0; d < 3; ++d) WriteFile(Subfile(target, d), Range(d));
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  EXPECT_TRUE(Ranges().empty());
  for (int d = 0; d < 3; ++d)
    EXPECT_TRUE(Logged(":[Info]DOWNLOAD FILE INFO::subfile alraedy downloaded: " + Subfile(target, d) + "\n"));
  EXPECT_TRUE(Logged(":[Info]DOWNLOAD FILE INFO::no subfile need download!\n"));
  ExpectMergedPackage();
}

// A partial file, and a subfile one byte short of its range (which the merge
// would refuse forever): both are resumed from their lengths.
TEST_F(PackageRun, PartialAndShortSubfilesAreResumedFromTheirLengths) {
  Serve(3 * kMiB);
  WriteFile(Subfile(target, 0), Range(0).substr(0, kMiB - 1));
  WriteFile(Subfile(target, 1) + ".tmp", Range(1).substr(0, 1000));
  WriteFile(Subfile(target, 2) + ".tmp", Range(2) + "stale tail");  // not a beginning of the range
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  const std::vector<std::string> ranges = Ranges();
  EXPECT_EQ(std::set<std::string>(ranges.begin(), ranges.end()),
            (std::set<std::string>{Header(kMiB - 1, kMiB - 1), Header(kMiB + 1000, 2 * kMiB - 1),
                                   Header(2 * kMiB, 3 * kMiB - 1)}));
  EXPECT_TRUE(Logged("subfile has been downloaded partially: " + Subfile(target, 1) + " 1000\n"));
  ExpectMergedPackage();
}

// A transfer error keeps what arrived; the next attempt asks for the bytes
// after it, so the merged package is the server's byte for byte.
TEST_F(PackageRun, ARangeDroppedMidBodyResumesAfterWhatArrived) {
  Serve(2 * kMiB);
  server.SetFault("/pkg.zip", Fault::DropAfterBytes(30000).Times(2));  // the size probe and the first GET
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  ExpectMergedPackage();
  // Whichever range was cut off is asked for again from its 30000th byte on,
  // and only that: every other byte is asked for once.
  std::vector<std::pair<int64_t, int64_t>> spans = AskedSpans();
  int retries = 0;
  for (size_t i = 0; i + 1 < spans.size(); ++i) {
    if (spans[i + 1].first > spans[i].second) continue;
    EXPECT_EQ(spans[i + 1], std::make_pair(spans[i].first + 30000, spans[i].second));
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    ++retries;
  }
  EXPECT_EQ(retries, 1) << ::testing::PrintToString(Ranges());
  ExpectTiled(spans, 0, 2 * kMiB - 1);
}

// With a second package URL, a range whose server breaks off goes on at the
// other from the bytes kept; a first URL that is down from the start is
// skipped for the probe too.
TEST_F(PackageRun, ARangeThatFailsOnOneServerGoesOnAtTheNext) {
  Serve(2 * kMiB);
  TempDir mirrorRoot;
  TestHttpServer mirror(mirrorRoot.path());
  ASSERT_TRUE(mirror.started());
  WriteFile(mirrorRoot / "pkg.zip", package);
  // Every GET of the first server breaks off after 30000 bytes.
  server.SetFault("/pkg.zip", Fault::DropAfterBytes(30000).OnlyFor("GET"));
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", server.Url("/pkg.zip") + " " + mirror.Url("/pkg.zip"));
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  ExpectMergedPackage();
  // The mirror first shows bytes the run holds (the 30000 of a range the
  // first server brought; once, or once by each worker that asked at once).
  std::vector<std::string> ranges;
  size_t probes = 0;
  for (const auto& r : mirror.RequestsFor("/pkg.zip")) {
    if (r.method != "GET") continue;
    const auto bounds = Bounds(r.range);
    if (bounds.second - bounds.first + 1 == 30000)
      ++probes;
    else
      ranges.push_back(r.range);
  }
  EXPECT_GE(probes, 1u);
  EXPECT_LE(probes, 5u);
  // Each range once, after the bytes the first server brought.
  const std::vector<std::string> first = Ranges();
  ASSERT_EQ(ranges.size(), first.size()) << ::testing::PrintToString(ranges);
  for (const std::string& range : ranges) {
    const auto bounds = Bounds(range);
    EXPECT_EQ(std::count(first.begin(), first.end(), Header(bounds.first - 30000, bounds.second)), 1) << range;
  }
  // The validator is the first server's: the mirror is not asked with it.
  for (const auto& r : mirror.RequestsFor("/pkg.zip")) EXPECT_EQ(testing_support::HeaderOf(r, "If-Range"), "");
  EXPECT_TRUE(Logged("came from " + mirror.Url("/pkg.zip"))) << log;

  // The first server down: planned and fetched at the mirror alone.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::ClosedPort()) + "/pkg.zip";
  TempDir other;
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", dead + " " + mirror.Url("/pkg.zip"));
  DownloadConfig config = ConfigAt(other.path(), PACKAGE_TYPE_PACKAGE);
  CDownloadContext second;
  ASSERT_TRUE(second.StartDownload(config));
  ASSERT_TRUE(second.MainThread().Wait(120000));
  EXPECT_EQ(second.State(), DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_EQ(ReadFile(other / "QZClient.zip"), package);
}

// A mirror serving another archive of the same length once had a range
// resumed there, splicing the two: before it serves a range, a mirror shows
// the bytes the run holds just before the resume point; one that differs is
// dropped for the package (logged as stale), and the ranges go on at the
// first server.
TEST_F(PackageRun, AStaleMirrorIsDroppedBeforeItServesARange) {
  Serve(2 * kMiB);
  TempDir mirrorRoot;
  TestHttpServer mirror(mirrorRoot.path());
  ASSERT_TRUE(mirror.started());
  WriteFile(mirrorRoot / "pkg.zip", RandomBytes(package.size(), 78));
  server.SetFault("/pkg.zip", Fault::DropAfterBytes(30000).OnlyFor("GET"));
  testing_support::SetEnvironment("TARVO_PACKAGE_URL", server.Url("/pkg.zip") + " " + mirror.Url("/pkg.zip"));
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  ExpectMergedPackage();
  size_t gets = 0;
  for (const auto& r : mirror.RequestsFor("/pkg.zip")) {
    if (r.method != "GET") continue;
    ++gets;
    const auto bounds = Bounds(r.range);
    EXPECT_EQ(bounds.second - bounds.first + 1, 30000) << r.range;  // a probe, never a range's rest
  }
  EXPECT_GE(gets, 1u);
  EXPECT_LE(gets, 5u);
  EXPECT_TRUE(Logged("Stale mirror " + mirror.Url("/pkg.zip"))) << log;
  EXPECT_FALSE(Logged("came from " + mirror.Url("/pkg.zip"))) << log;
}

// An abandoned range is not done: the run fails as a download, and no merge
// is tried over the missing subfile.
TEST_F(PackageRun, ARangeFailingThreeTimesIsAbandonedAndNothingIsMerged) {
  Serve(2 * kMiB);
  WriteFile(Subfile(target, 0), Range(0));
  // Headers alone: the size probe is answered, every GET breaks off at once.
  server.SetFault("/pkg.zip", Fault::DropAfterBytes(0));
  EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  EXPECT_EQ(Ranges(), std::vector<std::string>(3, Header(kMiB, 2 * kMiB - 1)));
  EXPECT_TRUE(Logged(":[Error]Downloading " + Subfile(target, 1) + " is over maximum try counts. It is abandoned!\n"));
  EXPECT_TRUE(Logged(":[Error]Failed to download all files!!!\n")) << log;
  EXPECT_FALSE(Logged("Start merging subfiles")) << log;
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
  EXPECT_EQ(ReadFile(Subfile(target, 0)), Range(0));  // kept for the next run
  EXPECT_FALSE(platform::PathExists(target / "QZClient.zip"));
}

// A server that answers 503 to every range: a complete package from an
// earlier run stays as it was, and a first run leaves no package at all.
TEST_F(PackageRun, ARunThatCannotFetchLeavesThePackageAsItWas) {
  for (const bool earlierPackage : {true, false}) {
    SCOPED_TRACE(earlierPackage ? "complete package in place" : "first run");
    ClearTarget();
    Serve(2 * kMiB + 10);
    if (earlierPackage) {
      ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
      ExpectMergedPackage();
      platform::SleepMs(1100);  // the next run's log is a file of its own
    }
    server.SetFault("/pkg.zip", Fault::WithStatus(503).OnlyFor("GET"));
    EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
    EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
    EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
    EXPECT_FALSE(Logged("Start merging subfiles")) << log;
    if (earlierPackage)
      EXPECT_TRUE(ReadFile(target / "QZClient.zip") == package) << platform::FileSize64(target / "QZClient.zip");
    else
      EXPECT_FALSE(platform::PathExists(target / "QZClient.zip"));
    EXPECT_FALSE(platform::PathExists(target / "QZClient.zip.tmp"));
    server.ClearFaults();
    platform::SleepMs(1100);
  }
}

TEST_F(PackageRun, APackageRunWithNothingToFetchEndsWithItsStateErrorAndLine) {
  Serve(0);
  EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_NO_FILES_NEEDED);
  EXPECT_TRUE(Logged(":[Info]No files need downloading!\n")) << log;
  EXPECT_TRUE(Logged(":[Info]Download Main Thread End ...\n")) << log;
  EXPECT_TRUE(Ranges().empty());
  EXPECT_FALSE(platform::PathExists(target / "QZClient.zip"));
}

// Every range request, a resumed one among them, names the package's
// validator: its ETag, else its Last-Modified, else none is sent.
TEST_F(PackageRun, RangeRequestsCarryThePackagesValidatorInIfRange) {
  struct Case {
    const char* name;
    bool etag, lastModified;
  };
  for (const Case& c : {Case{"ETag", true, true}, Case{"Last-Modified", false, true}, Case{"none", false, false}}) {
    SCOPED_TRACE(c.name);
    ClearTarget();
    server.ServeValidators(c.etag, c.lastModified);
    server.ClearRequests();
    Serve(2 * kMiB);
    WriteFile(Subfile(target, 1) + ".tmp", Range(1).substr(0, 1000));
    ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
    ExpectMergedPackage();
    const std::string validator = c.etag           ? server.ETagOf("/pkg.zip")
                                  : c.lastModified ? server.LastModifiedOf("/pkg.zip")
                                                   : "-";
    EXPECT_EQ(IfRanges(), std::vector<std::string>(2, validator));
    const std::vector<std::string> ranges = Ranges();
    EXPECT_EQ(std::set<std::string>(ranges.begin(), ranges.end()),
              (std::set<std::string>{Header(0, kMiB - 1), Header(kMiB + 1000, 2 * kMiB - 1)}));
    platform::SleepMs(1100);
  }
}

// The server published a new package between two runs: what the first run
// kept of the old one is not resumed, and the package is the new one.
TEST_F(PackageRun, PartsOfAnOlderPackageAreFetchedAgain) {
  Serve(2 * kMiB, 1);
  LeavePartialRanges();
  Serve(2 * kMiB, 2);
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  ExpectMergedPackage();
  ExpectTiled(AskedSpans(), 0, 2 * kMiB - 1);
}

// The new package is published right after the probe, which still describes
// the old one: the resumed ranges are refused by If-Range and nothing of the
// two packages is mixed; the next run fetches the new one whole.
TEST_F(PackageRun, APackageReplacedAfterItsProbeIsNotMixedWithTheOld) {
  Serve(2 * kMiB, 1);
  const std::string oldTag = server.ETagOf("/pkg.zip");
  LeavePartialRanges();
  Serve(2 * kMiB, 2);
  server.SetFault("/pkg.zip", Fault::ValidatorOfOldVersion(oldTag).OnlyFor("HEAD").Times(1));
  EXPECT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED) << log;
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
  EXPECT_FALSE(platform::PathExists(target / "QZClient.zip"));
  const std::vector<std::string> ifRanges = IfRanges();
  ASSERT_FALSE(ifRanges.empty());
  EXPECT_EQ(ifRanges, std::vector<std::string>(ifRanges.size(), oldTag));
  const std::vector<std::string> ranges = Ranges();
  for (const std::string& range : ranges) EXPECT_EQ(std::count(ranges.begin(), ranges.end(), range), 3) << range;

  server.ClearRequests();
  platform::SleepMs(1100);
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  ExpectMergedPackage();
}

// A partial answer for other bytes than the resumed range asked for (from
// the file's start, or of a file of another length) is not appended: the
// range starts again from zero.
TEST_F(PackageRun, APartialAnswerForOtherBytesRestartsTheRange) {
  for (const Fault& fault : {Fault::RangeFromFileStart(), Fault::RangeTotalLargerBy(1)}) {
    SCOPED_TRACE(fault.kind);
    ClearTarget();
    server.ClearRequests();
    Serve(2 * kMiB);
    WriteFile(Subfile(target, 0), Range(0));
    WriteFile(Subfile(target, 1) + ".tmp", Range(1).substr(0, 1000));
    server.SetFault("/pkg.zip", fault.OnlyFor("GET").Times(1));
    ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
    ExpectMergedPackage();
    EXPECT_EQ(Ranges(), (std::vector<std::string>{Header(kMiB + 1000, 2 * kMiB - 1), Header(kMiB, 2 * kMiB - 1)}));
    EXPECT_TRUE(Logged("fetch_thread answer is not the range asked for: range:" + std::to_string(kMiB + 1000) + "-" +
                       std::to_string(2 * kMiB - 1)))
        << log;
    platform::SleepMs(1100);
  }
}

// A pause keeps what every range brought: the record names it (and it is
// the package's), and the next run asks for exactly the bytes it does not
// name.
TEST_F(PackageRun, APausedRunResumesEveryRangeWhereItStopped) {
  Serve(3 * kMiB);
  server.SetThrottle(400000);
  ASSERT_TRUE(context.StartDownload(ConfigAt(target.path(), PACKAGE_TYPE_PACKAGE)));
  for (int i = 0; i < 1000 && server.BytesSent() < 300000; ++i) platform::SleepMs(10);
  const platform::Thread pause = context.RequestPause();
  ASSERT_TRUE(pause.Valid());
  ASSERT_TRUE(pause.Wait(30000));
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_PAUSED);

  const std::vector<std::pair<int64_t, int64_t>> recorded = RecordedSpans();
  ASSERT_FALSE(recorded.empty());
  ExpectRecordedBytesArePackages();
  EXPECT_FALSE(platform::PathExists(target / "QZClient.zip"));
  server.SetThrottle(0);
  server.ClearRequests();
  platform::SleepMs(1100);  // the next run's log is a file of its own
  ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
  std::vector<std::pair<int64_t, int64_t>> spans = AskedSpans();
  spans.insert(spans.end(), recorded.begin(), recorded.end());
  std::sort(spans.begin(), spans.end());
  ExpectTiled(spans, 0, 3 * kMiB - 1, 3 * kMiB);
  ExpectMergedPackage();
}

// The record names bytes of a partial package that is gone, or is not as
// long as the package: those bytes are not believed, and the package is
// fetched whole.
TEST_F(PackageRun, ARecordWithoutItsPartialPackageStartsAfresh) {
  for (const bool partialLeft : {false, true}) {
    SCOPED_TRACE(partialLeft ? "partial package of another length" : "no partial package");
    ClearTarget();
    Serve(2 * kMiB);
    LeavePartialRanges();
    ASSERT_FALSE(RecordedSpans().empty());
    platform::DeleteFileAt(target / "QZClient.zip.tmp");
    if (partialLeft) WriteFile(target / "QZClient.zip.tmp", package.substr(0, 100000));
    ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
    ExpectMergedPackage();
    ExpectTiled(AskedSpans(), 0, 2 * kMiB - 1);
    EXPECT_TRUE(Logged("is not the partial package the record names, starting afresh")) << log;
    platform::SleepMs(1100);
  }
}

// A record that names bytes it cannot name (beyond the package, beyond any
// 64-bit number, out of order, overlapping) is not ours: over a partial
// package of zeros, believing it gave a package of zeros as a success.
TEST_F(PackageRun, ARecordBreakingItsRulesIsDroppedAndThePackageFetchedAfresh) {
  Serve(2 * kMiB);
  LeavePartialRanges();
  // The version lines as the server names them, so only the spans differ.
  const std::string recorded = ReadFile(target / "DL/package.ini");
  const std::string version = recorded.substr(0, recorded.find("\nDone=") + 1);
  const char* spans[] = {
      "0-99999999999",
      "0-99999999999999999999",
      "0-9223372036854775807",
      "100000-200000,0-50000",
      "0-200000,100000-300000",
      "0-2097152",
      "0-100,",
      "-5-100",
  };
  for (const char* done : spans) {
    SCOPED_TRACE(done);
    ClearTarget();
    WriteFile(target / "DL/package.ini", version + "Done=" + done + "\n");
    WriteFile(target / "QZClient.zip.tmp", std::string(package.size(), '\0'));
    server.ClearRequests();
    ASSERT_EQ(RunToEnd(PACKAGE_TYPE_PACKAGE), 1);
    ExpectMergedPackage();
    ExpectTiled(AskedSpans(), 0, 2 * kMiB - 1);
    EXPECT_TRUE(Logged("is not one this program wrote, fetching the package anew")) << log;
    platform::SleepMs(1100);  // the next run's log is a file of its own
  }
}

class Merge : public ::testing::Test {
 protected:
  Merge() {
    SetLogConsoleCopy(false);
    OpenLog(dir.path(), "merge");
    context.Configure(BareConfigAt(dir.path()));
  }
  ~Merge() override {
    CloseLog();
    SetLogConsoleCopy(true);
  }
  // Three subfiles of 70000, 70000 and 5 bytes, as planned.
  std::vector<SubfileTask> Lay(const std::string& bytes) {
    std::vector<SubfileTask> tasks;
    for (int64_t begin = 0, d = 0; begin < static_cast<int64_t>(bytes.size()); begin += 70000, ++d) {
      SubfileTask t;
      t.beginOffset = begin;
      t.size = std::min<int64_t>(70000, bytes.size() - begin);
      t.endOffset = begin + t.size - 1;
      t.index = static_cast<int32_t>(d);
      t.path = Subfile(dir, static_cast<int>(d));
      WriteFile(t.path, bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(t.size)));
      tasks.push_back(t);
    }
    context.SetTotalKB(static_cast<double>(bytes.size()) / 1024);
    return tasks;
  }
  std::string Log() const { return testing_support::ReadText(CurrentLogPath()); }

  TempDir dir;
  CDownloadContext context;
};

TEST_F(Merge, JoinsTheSubfilesInOrderAndRemovesThem) {
  const std::string bytes = RandomBytes(140005, 3);
  std::vector<SubfileTask> tasks = Lay(bytes);
  WriteFile(PackagePath(dir.path()), "an older package, longer than the new one" + bytes);
  ASSERT_TRUE(MergeSubfiles(&context, tasks));
  EXPECT_EQ(ReadFile(dir / "QZClient.zip"), bytes);
  for (const SubfileTask& t : tasks) EXPECT_FALSE(platform::PathExists(t.path)) << t.path;
  DownloadProgress progress;
  context.GetProgress(progress);
  EXPECT_FLOAT_EQ(progress.progress, 1.0f);
  EXPECT_EQ(progress.currentIndex, 2u);
  EXPECT_EQ(progress.currentName, tasks[2].path);
}

// Every subfile is checked before the package is touched: a missing one, or
// one of another length, stops the merge with every subfile kept and the
// package in place as it was.
TEST_F(Merge, AMissingOrMisfitSubfileStopsItBeforeThePackageIsTouched) {
  struct Case {
    const char* name;
    int64_t length;  // of the second subfile; -1: missing
    std::string line;
  };
  const std::string bytes = RandomBytes(140005, 4);
  const std::string second = Subfile(dir, 1);
  const Case cases[] = {
      {"missing", -1, ":[Error]MERGE FILE::Failed to open subfile: " + second},
      {"short", 69999, ":[Error]MERGE FILE::Subfile " + second + " has 69999 Bytes instead of 70000!\n"},
      {"long", 70001, ":[Error]MERGE FILE::Subfile " + second + " has 70001 Bytes instead of 70000!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SubfileTask> tasks = Lay(bytes);
    WriteFile(PackagePath(dir.path()), "the package of an earlier run");
    if (c.length < 0)
      platform::DeleteFileAt(second);
    else
      WriteFile(second, RandomBytes(static_cast<size_t>(c.length), 5));
    const size_t logged = Log().size();
    EXPECT_FALSE(MergeSubfiles(&context, tasks));
    const std::string log = Log().substr(logged);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("Start to merge file"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(dir / "QZClient.zip"), "the package of an earlier run");
    EXPECT_FALSE(platform::PathExists(dir / "QZClient.zip.tmp"));
    for (const SubfileTask& t : tasks) EXPECT_EQ(platform::PathExists(t.path), t.index != 1 || c.length >= 0) << t.path;
  }
}

}  // namespace
}  // namespace VodoZorezire
