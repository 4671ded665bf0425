// The fetch engine against a real HTTP server on 127.0.0.1 that can be told
// to misbehave: ranges and resume, status rules, what survives a broken
// transfer, stall guards, speed cap, size probe, URL encoding and HTTPS
// verification.
#include "net/fetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "run/download_context.h"
#include "net/easy_handle.h"
#include "net/fetch_failure.h"
#include "net/http_post.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "support/download_log.h"
#include "support/raw_http_collector.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

using namespace VodoZorezire;
using testing_support::Fault;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHttpServer;
using testing_support::WriteFile;

namespace {

// Larger than one 1 MiB piece, and not a multiple of the 32 KiB buffer.
const std::string& Content() {
  static const std::string content = testing_support::RandomBytes(1048576 + 4096 + 7, 7);
  return content;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SetEnv(const char* name, const std::string& value) { platform::SetEnvironmentValue(name, value); }

struct Range {
  bool hasStart = false;
  uint64_t start = 0;
  bool hasEnd = false;
  uint64_t end = 0;
  uint64_t resume = 0;
};

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() : www_(dir_ / "www"), server_(www_) {}

  void SetUp() override {
    ASSERT_TRUE(platform::CreateDirectoryOne(www_));
    WriteFile(www_ + "/data.bin", Content());
    WriteFile(www_ + "/empty.bin", "");
    ASSERT_TRUE(server_.started());
    OpenLog(dir_.path(), "fetch");
  }

  void TearDown() override {
    CloseLog();
    SetStallGuard(0, 0);
  }

  bool Fetch(const std::string& path, const std::string& target, Range r = Range(), int32_t timeout = 0,
             CDownloadContext* context = nullptr) {
    FetchRequest request = Request(path, target);
    request.context = context;
    request.timeout = timeout;
    if (r.hasStart) request.rangeFirst = r.start;
    if (r.hasEnd) request.rangeLast = r.end;
    request.resumeOffset = r.resume;
    return FetchURL(request);
  }

  FetchRequest Request(const std::string& path, const std::string& target) {
    FetchRequest request;
    request.url = server_.Url(path);
    request.target = target;
    return request;
  }

  // The log is a text file: "\r\n" line ends on Windows.
  std::string Log() const {
    std::string text = ReadFile(dir_.path() + "/Logs/dl_fetch.log");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

  TempDir dir_;
  std::string www_;
  TestHttpServer server_;
  std::string target_ = dir_ / "out.bin";
  std::string temp_ = target_ + ".tmp";
};

// Answers that deliver the whole file, each in its own way.
TEST_F(FetchTest, WholeFileArrivesByteExact) {
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
  };
  const Case cases[] = {
      {"Content-Length", "/data.bin", Fault()},
      {"chunked", "/data.bin", Fault::ChunkedBody()},
      {"redirect", "/moved.bin", Fault::RedirectTo("/data.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    server_.ClearRequests();
    server_.SetFault(c.path, c.fault);
    ASSERT_TRUE(Fetch(c.path, target_));
    EXPECT_TRUE(ReadFile(target_) == Content());
    EXPECT_FALSE(platform::PathExists(temp_));
    const auto requests = server_.RequestsFor("/data.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].range, "");  // a resume offset of 0 asks for everything
  }
  EXPECT_NE(Log().find("FETCH URL::Downloading " + server_.Url("/data.bin") + " successfully, moving file now...\n"),
            std::string::npos);
}

// The range forms, and resume appending to the partial file.
TEST_F(FetchTest, RangesAndResume) {
  const std::string& all = Content();
  struct Case {
    const char* name;
    Range range;
    std::string partial;  // the .tmp before the fetch
    const char* header;
    std::string expected;
  };
  const Case cases[] = {
      {"whole file resumed at 500", {false, 0, false, 0, 500}, all.substr(0, 500), "bytes=500-", all},
      {"piece resumed at 4096",
       {true, 0, true, 1048575, 4096},
       all.substr(0, 4096),
       "bytes=4096-1048575",
       all.substr(0, 1048576)},
      {"piece from the middle", {true, 1000, true, 1999, 0}, "", "bytes=1000-1999", all.substr(1000, 1000)},
      {"open-ended piece", {true, 1048576, false, 0, 0}, "", "bytes=1048576-", all.substr(1048576)},
      {"last 100 bytes", {false, 0, true, 100, 0}, "", "bytes=-100", all.substr(all.size() - 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    platform::DeleteFileAt(target_);
    if (!c.partial.empty()) WriteFile(temp_, c.partial);
    ASSERT_TRUE(Fetch("/data.bin", target_, c.range));
    EXPECT_TRUE(ReadFile(target_) == c.expected) << "got " << ReadFile(target_).size() << " bytes";
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, c.header);
  }
}

TEST_F(FetchTest, ResumeWithoutPartialFileFailsBeforeAsking) {
  EXPECT_FALSE(Fetch("/data.bin", target_, {false, 0, false, 0, 500}));
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_FALSE(platform::PathExists(target_));
  EXPECT_NE(Log().find("fetch_thread failed to open file:" + temp_), std::string::npos);
}

// Only 200 for the whole resource and 206 for a range keep a transfer; any
// other answer is not the resource, and its partial file goes with it.
TEST_F(FetchTest, WrongStatusFailsAndDeletesThePartial) {
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
    Range range;
    int status;
  };
  const Case cases[] = {
      {"200 to a resumed request", "/data.bin", Fault::IgnoringRange(), {false, 0, false, 0, 500}, 200},
      {"200 to a piece", "/data.bin", Fault::IgnoringRange(), {true, 0, true, 99, 0}, 200},
      {"error page", "/data.bin", Fault::WithStatus(500, "<html>internal error</html>"), Range(), 500},
      {"missing file", "/none.bin", Fault(), Range(), 404},
      {"416 to a resumed request", "/data.bin", Fault::RangeNotSatisfiable(), {false, 0, false, 0, 500}, 416},
      {"resume past the end", "/data.bin", Fault(), {false, 0, false, 0, Content().size()}, 416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    server_.SetFault(c.path, c.fault);
    if (c.range.resume) WriteFile(temp_, Content().substr(0, c.range.resume));
    EXPECT_FALSE(Fetch(c.path, target_, c.range));
    EXPECT_FALSE(platform::PathExists(temp_));
    EXPECT_FALSE(platform::PathExists(target_));
    const std::string log = Log();
    EXPECT_NE(log.find("fetch_thread to filename:" + temp_ + "\n"), std::string::npos);
    EXPECT_NE(log.find("fetch_thread response_code is not 200, response_code:" + std::to_string(c.status) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("FETCH URL::Failed to download file " + server_.Url(c.path) + "!\n"), std::string::npos);
  }
}

// A broken connection keeps every byte that arrived (the buffered ones
// included), and the next attempt resumes from the partial file's length.
TEST_F(FetchTest, DroppedConnectionKeepsBytesAndResumeCompletes) {
  const std::string& all = Content();
  struct Case {
    const char* name;
    Range first;
    uint64_t dropAfter;
    std::string expected;
  };
  const Case cases[] = {
      {"whole file", Range(), 300007, all},
      {"resumed piece", {true, 0, true, 1048575, 4096}, 100000, all.substr(0, 1048576)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeleteFileAt(target_);
    if (c.first.resume) WriteFile(temp_, all.substr(0, c.first.resume));
    server_.SetFault("/data.bin", Fault::DropAfterBytes(c.dropAfter).Times(1));
    EXPECT_FALSE(Fetch("/data.bin", target_, c.first));
    EXPECT_FALSE(platform::PathExists(target_));
    // Logged before the buffer is written out: together they are what came.
    const std::string log = Log();
    const std::regex countLine("fetch_thread download filled size:(\\d+), write size:(\\d+)\n");
    uint64_t received = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), countLine); it != std::sregex_iterator(); ++it)
      received = std::stoull((*it)[1].str()) + std::stoull((*it)[2].str());
    EXPECT_EQ(received, c.dropAfter);
    const uint64_t kept = c.first.resume + c.dropAfter;
    ASSERT_EQ(platform::FileSize64(temp_), static_cast<int64_t>(kept));
    EXPECT_TRUE(ReadFile(temp_) == all.substr(0, kept));

    server_.ClearRequests();
    Range again = c.first;
    again.resume = static_cast<uint64_t>(platform::FileSize64(temp_));
    ASSERT_TRUE(Fetch("/data.bin", target_, again));
    EXPECT_TRUE(ReadFile(target_) == c.expected);
    EXPECT_FALSE(platform::PathExists(temp_));
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].range,
              "bytes=" + std::to_string(kept) + "-" + (c.first.hasEnd ? std::to_string(c.first.end) : ""));
  }
  EXPECT_NE(Log().find("fetch_thread error: url:" + server_.Url("/data.bin") + ", filename:" + temp_ + " code:18\n"),
            std::string::npos);
}

TEST_F(FetchTest, BodyShorterThanItsLengthFailsKeepingTheBytes) {
  server_.SetFault("/data.bin", Fault::ShortBodyBy(1000));
  EXPECT_FALSE(Fetch("/data.bin", target_));
  EXPECT_FALSE(platform::PathExists(target_));
  EXPECT_TRUE(ReadFile(temp_) == Content());
}

// A transfer without an overall limit still ends on a stalled connection,
// keeping what arrived. (libcurl measures the speed over its last seconds,
// so the abort comes some seconds after the window starts.)
TEST_F(FetchTest, StallEndsWithinTheLowSpeedWindow) {
  SetStallGuard(30, 2);
  server_.SetFault("/data.bin", Fault::StallAfterBytes(200000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Fetch("/data.bin", target_, Range(), 0));
  // Liveness, not speed: with the default 60 s window this takes over a
  // minute; only the configured window ends it this soon.
  EXPECT_LT(SecondsSince(start), 45.0);
  EXPECT_TRUE(ReadFile(temp_) == Content().substr(0, 200000));
  EXPECT_NE(Log().find(" code:28\n"), std::string::npos);
}

TEST_F(FetchTest, ProgressCallbackSeesTheRequestAndCanAbort) {
  struct Seen {
    int calls = 0;
    int32_t tag = 0;
    double total = 0, now = 0;
  };
  static Seen seen;
  seen = Seen();
  ProgressCallback watch = [](void* clientp, double dltotal, double dlnow, double, double) {
    const FetchRequest* request = static_cast<const FetchRequest*>(clientp);
    ++seen.calls;
    seen.tag = request->tag;
    seen.total = dltotal;
    seen.now = dlnow;
    return 0;
  };
  FetchRequest request = Request("/data.bin", target_);
  request.progress = watch;
  request.tag = 42;
  ASSERT_TRUE(FetchURL(request));
  EXPECT_GT(seen.calls, 0);
  EXPECT_EQ(seen.tag, 42);
  EXPECT_EQ(seen.total, static_cast<double>(Content().size()));
  EXPECT_EQ(seen.now, static_cast<double>(Content().size()));

  // A non-zero answer aborts; what arrived stays for a resume.
  server_.SetThrottle(2 * 1024 * 1024);
  ProgressCallback abortEarly = [](void*, double, double dlnow, double, double) { return dlnow > 100000 ? 1 : 0; };
  platform::DeleteFileAt(target_);
  request.progress = abortEarly;
  request.tag = 0;
  EXPECT_FALSE(FetchURL(request));
  EXPECT_FALSE(platform::PathExists(target_));
  const int64_t kept = platform::FileSize64(temp_);
  EXPECT_GT(kept, 100000);
  EXPECT_LT(kept, static_cast<int64_t>(Content().size()));
  EXPECT_TRUE(ReadFile(temp_) == Content().substr(0, static_cast<size_t>(kept)));
}

// The transfer runs on the caller's own thread: its callbacks and the
// caller's per-thread state meet there, and no second thread is started.
TEST_F(FetchTest, TheTransferRunsOnTheCallersThread) {
  static std::thread::id seenOn;
  seenOn = std::thread::id();
  FetchRequest request = Request("/data.bin", target_);
  request.progress = [](void*, double, double, double, double) {
    seenOn = std::this_thread::get_id();
    return 0;
  };
  ASSERT_TRUE(FetchURL(request));
  EXPECT_EQ(seenOn, std::this_thread::get_id());
  EXPECT_TRUE(ReadFile(target_) == Content());
}

// A worker's handle carries its transfers one after another: nothing the
// last transfer asked for reaches the next, which here brings a whole file
// more slowly than the last one's time limit.
TEST_F(FetchTest, AReusedHandleCarriesNothingFromOneTransferToTheNext) {
  const std::string slow = testing_support::RandomBytes(96 * 1024, 5);
  WriteFile(www_ + "/slow.bin", slow);
  server_.SetFault("/slow.bin", Fault::SlowBody(64 * 1024));
  struct Case {
    const char* name;
    const char* path;
    std::function<void(FetchRequest&)> ask;
  };
  const Case cases[] = {
      {"range", "/data.bin",
       [](FetchRequest& r) {
         r.rangeFirst = 100;
         r.rangeLast = 199;
       }},
      {"overall time limit", "/empty.bin", [](FetchRequest& r) { r.timeout = 1; }},
      {"If-Range", "/data.bin",
       [this](FetchRequest& r) {
         r.rangeFirst = 100;
         r.limits.ifRange = server_.ETagOf("/data.bin");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EasyHandle handle;
    FetchRequest first = Request(c.path, dir_ / "first.bin");
    first.handle = &handle;
    c.ask(first);
    ASSERT_TRUE(FetchURL(first));
    server_.ClearRequests();
    FetchRequest next = Request("/slow.bin", target_);
    next.handle = &handle;
    ASSERT_TRUE(FetchURL(next));
    EXPECT_TRUE(ReadFile(target_) == slow);
    const auto requests = server_.RequestsFor("/slow.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range, "");
    EXPECT_EQ(testing_support::HeaderOf(requests[0], "If-Range"), "");
  }
}

TEST_F(FetchTest, ReadOnlyTargetIsOverwritten) {
  WriteFile(target_, "old contents");
  ASSERT_TRUE(platform::SetReadOnly(target_, true));
  ASSERT_TRUE(Fetch("/data.bin", target_));
  EXPECT_TRUE(ReadFile(target_) == Content());
}

TEST_F(FetchTest, EmptyBodyGivesAnEmptyFile) {
  WriteFile(target_, "old contents");
  ASSERT_TRUE(Fetch("/empty.bin", target_));
  EXPECT_TRUE(platform::PathExists(target_));
  EXPECT_EQ(platform::FileSize64(target_), 0);
}

TEST_F(FetchTest, FetchURLWithTimeoutTakesSlashedPaths) {
  ASSERT_TRUE(platform::CreateDirectoryOne(dir_ / "DL"));
  const std::string local = dir_.path() + "/DL/seed.data";
  FetchRequest request = Request("/data.bin", local);
  request.timeout = 10;
  ASSERT_TRUE(FetchURLWithTimeout(request));
  EXPECT_TRUE(ReadFile(local) == Content());
}

#ifndef _WIN32
// The shell move of Windows would move the file into the folder; here the
// folder in the way makes every move fail.
TEST_F(FetchTest, FailedMoveKeepsTheTemporaryFile) {
  ASSERT_TRUE(platform::CreateDirectoryOne(target_));
  WriteFile(target_ + "/inside", "x");
  EXPECT_FALSE(Fetch("/data.bin", target_));
  EXPECT_TRUE(ReadFile(temp_) == Content());
  EXPECT_NE(Log().find("FETCH URL::Failed to do SHMoveFileOperation: " + temp_ + ", to file name: " + target_),
            std::string::npos);
}
#endif

// The context's limit is shared by its workers; a worker count of 0 leaves
// it whole. libcurl lets about the first megabyte through unpaced, so the
// file is 2 MiB. Timing is only checked from below: a loaded machine may be
// slower, never faster than the cap.
TEST_F(FetchTest, SpeedCapIsTheLimitSharedByTheWorkers) {
  const std::string file = testing_support::RandomBytes(2 * 1024 * 1024, 3);
  WriteFile(www_ + "/two.bin", file);
  struct Case {
    uint64_t limit;
    int32_t workers;
  };
  for (const Case& c : {Case{1024 * 1024, 2}, Case{512 * 1024, 0}}) {
    SCOPED_TRACE(c.workers);
    CDownloadContext context;
    context.SetSpeedLimit(c.limit);
    context.AllocateWorkerSlots(c.workers);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Fetch("/two.bin", target_, Range(), 0, &context));
    // 2 MiB at 512 KiB/s: 4 s when paced throughout; libcurl's pacing lets
    // bursts through, but an unpaced loopback transfer takes milliseconds.
    EXPECT_GE(SecondsSince(start), 0.5);
    EXPECT_TRUE(ReadFile(target_) == file);
  }
}

// What a caller learns besides "not kept": whether another attempt may help.
TEST_F(FetchTest, OutcomeTellsAPassingFaultFromAFinalAnswer) {
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
    FetchResult result;
    int32_t status;
    bool transient;
    bool partialKept;
  };
  const Case cases[] = {
      {"kept", "/data.bin", Fault(), FetchResult::Kept, 200, false, false},
      {"missing", "/none.bin", Fault(), FetchResult::WrongStatus, 404, false, false},
      {"forbidden", "/data.bin", Fault::WithStatus(403), FetchResult::WrongStatus, 403, false, false},
      {"server busy", "/data.bin", Fault::WithStatus(503), FetchResult::WrongStatus, 503, true, false},
      {"too many requests", "/data.bin", Fault::WithStatus(429), FetchResult::WrongStatus, 429, true, false},
      {"dropped connection", "/data.bin", Fault::DropAfterBytes(100000), FetchResult::Transport, 200, true, true},
      // No length announced, and the file over and over: cut off once more
      // than the file's size came, and nothing of it kept.
      {"endless body", "/data.bin", Fault::EndlessBody(), FetchResult::TooLong, 200, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    server_.SetFault(c.path, c.fault);
    platform::DeleteFileAt(target_);
    platform::DeleteFileAt(temp_);
    FetchOutcome outcome;
    FetchRequest request = Request(c.path, target_);
    request.limits.resourceSize = static_cast<int64_t>(Content().size());
    request.outcome = &outcome;
    EXPECT_EQ(FetchURL(request), c.result == FetchResult::Kept);
    EXPECT_EQ(static_cast<int>(outcome.result), static_cast<int>(c.result));
    EXPECT_EQ(outcome.httpStatus, c.status);
    EXPECT_EQ(outcome.Transient(), c.transient);
    EXPECT_EQ(platform::PathExists(temp_), c.partialKept);
    if (c.partialKept) EXPECT_TRUE(ReadFile(temp_) == Content().substr(0, 100000));
  }
  EXPECT_NE(Log().find("fetch_thread body longer than the " + std::to_string(Content().size()) + " bytes expected: "),
            std::string::npos);
}

// A fetch in place writes the range into the target at the offset asked,
// leaving the target's other bytes, its length and its name as they were,
// and tells how much of the body it wrote, also when it is cut off or
// refused; no partial file is made.
TEST_F(FetchTest, AFetchInPlaceWritesItsRangeAtItsOffsetOnly) {
  struct Case {
    const char* name;
    Fault fault;
    FetchResult result;
    int64_t written;
  };
  const int64_t first = 4096, last = first + 200000 - 1;
  const Case cases[] = {
      {"kept", Fault(), FetchResult::Kept, 200000},
      {"dropped connection", Fault::DropAfterBytes(100000), FetchResult::Transport, 100000},
      {"server busy", Fault::WithStatus(503), FetchResult::WrongStatus, -1},
  };
  const std::string before(300000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    server_.SetFault("/data.bin", c.fault);
    WriteFile(target_, before);
    FetchOutcome outcome;
    FetchRequest request = Request("/data.bin", target_);
    request.rangeFirst = first;
    request.rangeLast = last;
    request.limits.inPlaceAt = 1000;
    request.outcome = &outcome;
    EXPECT_EQ(FetchURL(request), c.result == FetchResult::Kept);
    EXPECT_EQ(static_cast<int>(outcome.result), static_cast<int>(c.result));
    EXPECT_FALSE(platform::PathExists(temp_));
    const std::string after = ReadFile(target_);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.compare(0, 1000, before, 0, 1000) == 0);
    if (c.written < 0) continue;  // an error page's bytes: not the range's, and not counted as such
    EXPECT_EQ(outcome.bodyWritten, c.written);
    const size_t n = static_cast<size_t>(c.written);
    EXPECT_TRUE(after.compare(1000, n, Content(), first, n) == 0);
    EXPECT_TRUE(after.compare(1000 + n, std::string::npos, before, 1000 + n, std::string::npos) == 0);
  }
}

// A stop request of the run (a pause) cuts a transfer short within about a
// second, however slowly its bytes come and whether or not it reports
// progress; every byte that arrived stays for the next run.
TEST_F(FetchTest, AStopCutsTheTransferShortKeepingWhatArrived) {
  struct Case {
    const char* name;
    uint64_t bytesPerSecond;
    bool progress;
    uint64_t resumeFrom;
  };
  const Case cases[] = {
      {"trickling at 2 B/s, no progress callback", 2, false, 0},
      {"trickling at 2 B/s, resumed, with a callback", 2, true, 500},
      {"at 300 kB/s", 300000, false, 0},
  };
  ProgressCallback quiet = [](void*, double, double, double, double) { return 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetFault("/data.bin", Fault::SlowBody(c.bytesPerSecond));
    platform::DeleteFileAt(temp_);
    if (c.resumeFrom) WriteFile(temp_, Content().substr(0, c.resumeFrom));
    CDownloadContext context;
    FetchOutcome outcome;
    bool ok = true;
    platform::Thread transfer;
    ASSERT_TRUE(transfer.Start([&] {
      FetchRequest request = Request("/data.bin", target_);
      request.context = &context;
      request.progress = c.progress ? quiet : nullptr;
      request.resumeOffset = c.resumeFrom;
      request.outcome = &outcome;
      ok = FetchURL(request);
      return 0;
    }));
    platform::SleepMs(1500);
    context.RequestStop();
    const auto start = std::chrono::steady_clock::now();
    const bool ended = transfer.Wait(10000);
    if (!ended) server_.Stop();  // lets the transfer end, so the test can
    ASSERT_TRUE(ended) << "still transferring 10 s after the stop";
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(static_cast<int>(outcome.result), static_cast<int>(FetchResult::Stopped));
    const std::string kept = ReadFile(temp_);
    EXPECT_GT(kept.size(), c.resumeFrom);
    EXPECT_TRUE(kept == Content().substr(0, kept.size()));
  }

  // Once the flag is up, nothing starts: a fetch that would begin anew does
  // not truncate the partial file first.
  server_.ClearRequests();
  WriteFile(temp_, Content().substr(0, 500));
  CDownloadContext stopped;
  stopped.RequestStop();
  FetchOutcome outcome;
  FetchRequest request = Request("/data.bin", target_);
  request.context = &stopped;
  request.outcome = &outcome;
  EXPECT_FALSE(FetchURL(request));
  EXPECT_EQ(static_cast<int>(outcome.result), static_cast<int>(FetchResult::Stopped));
  EXPECT_TRUE(ReadFile(temp_) == Content().substr(0, 500));
  EXPECT_TRUE(server_.Requests().empty());
}

// The caller's check runs on the complete partial file; only a file that
// passes takes the target's name.
TEST_F(FetchTest, OnlyAFileThatPassesItsCheckTakesTheTargetsName) {
  for (bool pass : {false, true}) {
    SCOPED_TRACE(pass ? "passes" : "refused");
    WriteFile(target_, "old contents");
    std::string checked;
    FetchOutcome outcome;
    FetchRequest request = Request("/data.bin", target_);
    request.limits.verify = [&](const std::string& partial) {
      checked = ReadFile(partial);
      return pass;
    };
    request.outcome = &outcome;
    EXPECT_EQ(FetchURL(request), pass);
    EXPECT_TRUE(checked == Content());
    EXPECT_EQ(static_cast<int>(outcome.result), static_cast<int>(pass ? FetchResult::Kept : FetchResult::Rejected));
    EXPECT_TRUE(ReadFile(target_) == (pass ? Content() : "old contents"));
    EXPECT_FALSE(platform::PathExists(temp_));
  }
}

// The seed's and the list's limits: no part of the player's speed cap, and a
// time limit that ends a transfer only while nothing arrives. A file's usual
// limit ends a slow transfer all the same.
TEST_F(FetchTest, AStallOnlyTimeLimitLetsASlowTransferFinish) {
  const std::string file = testing_support::RandomBytes(250000, 5);
  WriteFile(www_ + "/list.bin", file);
  SetStallGuard(30, 1);
  struct Case {
    const char* name;
    bool stallOnly;
    Fault fault;
    bool kept;
  };
  const Case cases[] = {
      {"stall-only limit, slow line", true, Fault::SlowBody(100000), true},
      {"overall limit, slow line", false, Fault::SlowBody(100000), false},
      {"stall-only limit, stalled line", true, Fault::StallAfterBytes(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetFault("/list.bin", c.fault);
    platform::DeleteFileAt(target_);
    CDownloadContext context;
    context.SetSpeedLimit(20000);  // 12.5 s for the file, were it paced by the cap
    FetchOutcome outcome;
    FetchRequest request = Request("/list.bin", target_);
    request.context = &context;
    request.timeout = 1;
    request.limits.paced = false;
    request.limits.timeoutOnStallOnly = c.stallOnly;
    request.outcome = &outcome;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchURLWithTimeout(request), c.kept);
    EXPECT_LT(SecondsSince(start), 10.0);
    if (c.kept) EXPECT_TRUE(ReadFile(target_) == file);
    if (!c.kept) EXPECT_EQ(outcome.transferCode, 28);  // CURLE_OPERATION_TIMEDOUT
  }
}

TEST(EncodeURL, KeepsUnreservedAndSeparatorsEncodesTheRest) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://host:8080/Dir_1/file-2.v~3.zip", "http://host:8080/Dir_1/file-2.v~3.zip"},
      {"a b", "a%20b"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"%?&=+#", "%25%3F%26%3D%2B%23"},
      {"back\\slash", "back%5Cslash"},
      {"\x7F\xFF", "%7F%FF"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeURL(c.in), c.out) << c.in;
}

TEST_F(FetchTest, SizeProbe) {
  struct Case {
    const char* name;
    const char* path;
    Fault fault;
    bool ok;
    double size;
  };
  const Case cases[] = {
      {"length", "/data.bin", Fault(), true, static_cast<double>(Content().size())},
      {"empty", "/empty.bin", Fault(), true, 0},
      {"no length", "/data.bin", Fault::ChunkedBody(), true, -1},
      {"missing", "/none.bin", Fault(), false, 0},
      {"server error", "/data.bin", Fault::WithStatus(503), false, 0},
      // Followed as the transfer would be: the length is the final answer's.
      {"redirect", "/moved.bin", Fault::RedirectTo("/data.bin"), true, static_cast<double>(Content().size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    server_.ClearRequests();
    server_.SetFault(c.path, c.fault);
    double size = 12345;
    EXPECT_EQ(GetRemoteFileSize(server_.Url(c.path), size), c.ok);
    EXPECT_EQ(size, c.size);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), c.fault.kind == Fault::Redirect ? 2u : 1u);
    for (const auto& request : requests) EXPECT_EQ(request.method, "HEAD");
  }
  EXPECT_NE(Log().find("REVURE ERROR::Failed to get file size, retCode: 0, response: 404.\n"), std::string::npos);
}

// Ten redirects are followed, the eleventh is refused: a server that sends a
// transfer round in circles ends it at once instead of never. The overall
// limit only bounds a transfer that would otherwise go round for ever.
TEST_F(FetchTest, RedirectsEndAfterTen) {
  struct Case {
    const char* name;
    int hops;  // a chain /hop0 -> /hop1 -> ... -> /data.bin; 0: /hop0 redirects to itself
    bool kept;
    size_t requests;
  };
  const Case cases[] = {
      {"ten redirects", 10, true, 11},
      {"eleven redirects", 11, false, 11},
      {"a redirect to itself", 0, false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearFaults();
    server_.ClearRequests();
    if (c.hops == 0) server_.SetFault("/hop0", Fault::RedirectTo("/hop0"));
    for (int i = 0; i < c.hops; ++i)
      server_.SetFault("/hop" + std::to_string(i),
                       Fault::RedirectTo(i + 1 == c.hops ? "/data.bin" : "/hop" + std::to_string(i + 1)));
    platform::DeleteFileAt(target_);
    FetchOutcome outcome;
    FetchRequest request = Request("/hop0", target_);
    request.timeout = 30;
    request.outcome = &outcome;
    EXPECT_EQ(FetchURLWithTimeout(request), c.kept);
    EXPECT_EQ(server_.Requests().size(), c.requests);
    EXPECT_EQ(ReadFile(target_) == Content(), c.kept);
    if (!c.kept) {
      EXPECT_EQ(outcome.transferCode, 47);  // CURLE_TOO_MANY_REDIRECTS
    }
    EXPECT_FALSE(platform::PathExists(temp_));

    server_.ClearRequests();
    double size = 0;
    EXPECT_EQ(GetRemoteFileSize(server_.Url("/hop0"), size), c.kept);
    EXPECT_EQ(server_.Requests().size(), c.requests);
  }
}

// Redirects lead to HTTP or HTTPS only, never to another protocol; the size
// probe keeps to the same rule as the transfer.
TEST_F(FetchTest, ARedirectToAnotherProtocolIsRefused) {
  server_.SetFault("/moved.bin", Fault::RedirectTo("ftp://127.0.0.1:" + std::to_string(server_.port()) + "/data.bin"));
  FetchOutcome outcome;
  FetchRequest request = Request("/moved.bin", target_);
  request.outcome = &outcome;
  EXPECT_FALSE(FetchURL(request));
  EXPECT_EQ(outcome.transferCode, 1);  // CURLE_UNSUPPORTED_PROTOCOL: refused before any connection
  EXPECT_FALSE(platform::PathExists(target_));
  EXPECT_FALSE(platform::PathExists(temp_));
  double size = 1;
  EXPECT_FALSE(GetRemoteFileSize(server_.Url("/moved.bin"), size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(server_.Requests().size(), 2u);  // the two redirects, nothing after them
}

// Every transfer, not only a redirect, speaks http or https alone: a URL of
// another scheme pointed at a listening port is refused by the handle before
// any connection (libcurl would otherwise speak that protocol there, the
// path's bytes sent raw).
TEST_F(FetchTest, EveryTransferRefusesAnotherProtocolBeforeConnecting) {
  testing_support::RawHttpCollector peer;
  ASSERT_TRUE(peer.started());
  const std::string where = peer.HostAndPort();
  for (const std::string scheme : {"gopher", "dict", "telnet", "ftp", "tftp", "smtp", "file"}) {
    SCOPED_TRACE(scheme);
    const std::string url = scheme + "://" + (scheme == "file" ? std::string() : where) + "/_QUIT%0D%0A";
    FetchOutcome outcome;
    FetchRequest request = Request("/data.bin", target_);
    request.url = url;
    request.outcome = &outcome;
    EXPECT_FALSE(FetchURL(request));
    EXPECT_EQ(outcome.transferCode, 1);  // CURLE_UNSUPPORTED_PROTOCOL
    double size = 1;
    SizeAnswer answer;
    EXPECT_FALSE(GetRemoteFileSize(url, size, nullptr, &answer));
    EXPECT_EQ(answer.outcome.transferCode, 1);
    EXPECT_EQ(PostBody(url, "body", {}, 5), 0);
  }
  EXPECT_FALSE(peer.WaitForRequests(1, 300));
  EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(FetchTest, SizeProbeEndsWhenTheServerNeverAnswers) {
  SetStallGuard(30, 2);
  server_.SetFault("/data.bin", Fault::Silence());
  const auto start = std::chrono::steady_clock::now();
  double size = 1;
  EXPECT_FALSE(GetRemoteFileSize(server_.Url("/data.bin"), size));
  EXPECT_EQ(size, 0);
  EXPECT_LT(SecondsSince(start), 45.0);  // liveness: the default window is 60 s
}

// HTTPS: certificates and host names are checked; a CA bundle given in
// TARVO_CA_BUNDLE is trusted.
TEST(FetchTls, VerifiesCertificateAndHostName) {
  if (!TestHttpServer::TlsAvailable()) GTEST_SKIP() << "the test server has no TLS in this build";
  TempDir dir;
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "www"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "right"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "wrong"));
  WriteFile(dir / "www/data.bin", Content());
  testing_support::TestCertificates right, wrongName;
  ASSERT_TRUE(testing_support::MakeTestCertificates(dir / "right", "127.0.0.1", right));
  ASSERT_TRUE(testing_support::MakeTestCertificates(dir / "wrong", "localhost", wrongName));

  struct Case {
    const char* name;
    const testing_support::TestCertificates* server;
    bool trustCa;
    bool ok;
  };
  const Case cases[] = {
      {"unknown CA", &right, false, false},
      {"trusted CA", &right, true, true},
      {"certificate for another name", &wrongName, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(dir / "www", c.server->certPath, c.server->keyPath);
    ASSERT_TRUE(server.started());
    SetEnv("TARVO_CA_BUNDLE", c.trustCa ? c.server->caPath : "");
    const std::string target = dir / "out.bin";
    platform::DeleteFileAt(target);
    FetchRequest request;
    request.url = server.Url("/data.bin");
    request.target = target;
    FetchOutcome outcome;
    request.outcome = &outcome;
    EXPECT_EQ(FetchURL(request), c.ok);
    EXPECT_EQ(ReadFile(target) == Content(), c.ok);
    // A refused certificate is told as such, whichever check refused it.
    const FetchFailure failure = DescribeFetchFailure(outcome);
    EXPECT_EQ(static_cast<int>(failure.cause),
              static_cast<int>(c.ok ? FailureCause::None : FailureCause::CertificateUntrusted));
    EXPECT_FALSE(platform::PathExists(target + ".tmp"));  // a refused peer leaves no empty partial file
    double size = 0;
    EXPECT_EQ(GetRemoteFileSize(server.Url("/data.bin"), size), c.ok);
  }
  SetEnv("TARVO_CA_BUNDLE", "");
}

// Once a transfer has reached HTTPS, no redirect takes it back to plain HTTP
// (where anyone on the line could answer in the server's name); from plain
// HTTP a redirect may go up to HTTPS. The transfer and the size probe follow
// the same rule, and a refused hop sends nothing to its plain server.
TEST(FetchTls, RedirectsNeverLeaveHttpsForPlainHttp) {
  if (!TestHttpServer::TlsAvailable()) GTEST_SKIP() << "the test server has no TLS in this build";
  TempDir dir;
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "www"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "certs"));
  WriteFile(dir / "www/data.bin", Content());
  testing_support::TestCertificates certs;
  ASSERT_TRUE(testing_support::MakeTestCertificates(dir / "certs", "127.0.0.1", certs));
  TestHttpServer secure(dir / "www", certs.certPath, certs.keyPath), plain(dir / "www");
  ASSERT_TRUE(secure.started());
  ASSERT_TRUE(plain.started());
  SetEnv("TARVO_CA_BUNDLE", certs.caPath);
  // Each start redirects to the next server's /hop1, /hop2 ..., the last to
  // /data.bin.
  struct Case {
    const char* name;
    std::vector<TestHttpServer*> chain;
    bool kept;
  };
  const Case cases[] = {
      {"HTTPS to HTTPS", {&secure, &secure}, true},
      {"HTTP to HTTPS", {&plain, &secure}, true},
      {"HTTPS to HTTP", {&secure, &plain}, false},
      {"HTTP to HTTPS and back to HTTP", {&plain, &secure, &plain}, false},
  };
  const std::string target = dir / "out.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (TestHttpServer* server : {&secure, &plain}) {
      server->ClearFaults();
      server->ClearRequests();
    }
    for (size_t i = 0; i + 1 < c.chain.size(); ++i) {
      const std::string next = i + 2 == c.chain.size() ? "/data.bin" : "/hop" + std::to_string(i + 1);
      c.chain[i]->SetFault("/hop" + std::to_string(i), Fault::RedirectTo(c.chain[i + 1]->Url(next)));
    }
    const std::string start = c.chain.front()->Url("/hop0");
    platform::DeleteFileAt(target);
    FetchRequest request;
    request.url = start;
    request.target = target;
    EXPECT_EQ(FetchURL(request), c.kept);
    EXPECT_EQ(ReadFile(target) == Content(), c.kept);
    EXPECT_FALSE(platform::PathExists(target + ".tmp"));
    double size = 0;
    EXPECT_EQ(GetRemoteFileSize(start, size), c.kept);
    EXPECT_EQ(size, c.kept ? static_cast<double>(Content().size()) : 0);
    if (!c.kept) {
      EXPECT_TRUE(c.chain.back()->RequestsFor("/data.bin").empty());
    }
  }
  SetEnv("TARVO_CA_BUNDLE", "");
}

}  // namespace
