// A run whose server goes away once the list is in hand: it waits, keeps
// every byte, and goes on when the server (stopped, then started again on
// the same port) answers; one that never returns fails once the wait's
// limit has passed; failures that are not the network's fail at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/network_wait.h"
#include "run/run_fixture.h"
#include "platform/clock.h"

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::RandomBytes;

constexpr size_t kFileBytes = 96 * 1024;

std::vector<ReleaseFile> SlowRelease() {
  std::vector<ReleaseFile> files;
  for (int i = 0; i < 6; ++i)
    files.push_back({"角色模型/第" + std::to_string(i) + "章 场景资源包.pak", RandomBytes(kFileBytes, i + 1), ""});
  return files;
}

class NetworkReturn : public ::testing::Test, public RunFixture {
 protected:
  void SetWaitLimit(const char* seconds) { testing_support::SetEnvironment("TARVO_NETWORK_WAIT_SECONDS", seconds); }
  ~NetworkReturn() override { SetWaitLimit(""); }

  // Polls the run until pred holds or the time is up.
  template <typename Pred>
  bool Until(Pred pred, unsigned ms) {
    for (unsigned waited = 0; waited < ms; waited += 20) {
      DownloadProgress p;
      context.GetProgress(p);
      if (pred(p)) return true;
      platform::SleepMs(20);
    }
    return false;
  }
  int Finish() {
    EXPECT_TRUE(context.MainThread().Wait(120000));
    log = ReadText(CurrentLogPath());
    return context.MainThread().ExitCode();
  }
};

TEST_F(NetworkReturn, ServerThatComesBackIsWaitedForAndEveryByteKept) {
  SetWaitLimit("120");
  const std::vector<ReleaseFile> files = SlowRelease();
  Publish(files);
  server.SetThrottle(64 * 1024);
  ASSERT_TRUE(context.StartDownload(ConfigAt(target.path())));
  // Some files whole, others under way: then the server goes away.
  ASSERT_TRUE(Until([](const DownloadProgress& p) { return p.filesDone >= 2; }, 60000));
  server.Stop();
  DownloadProgress waiting;
  ASSERT_TRUE(Until(
      [&](const DownloadProgress& p) {
        waiting = p;
        return p.state == DOWNLOAD_STATE_WAITING_FOR_NETWORK && p.networkWaitSeconds >= 3;
      },
      60000));
  EXPECT_GE(waiting.filesDone, 2u);
  EXPECT_GT(waiting.doneBytes, 2 * kFileBytes);  // the panel keeps what is done
  EXPECT_EQ(FormatStatusText(waiting, 0, "").rfind("网络连接已断开，正在等待重新连接…（已等待 0:0", 0), 0u)
      << FormatStatusText(waiting, 0, "");
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_WAITING_FOR_NETWORK);

  server.SetThrottle(0);
  server.ClearRequests();
  const uint64_t sentBefore = server.BytesSent();
  ASSERT_TRUE(server.Restart());
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  for (const ReleaseFile& f : files) EXPECT_EQ(ReadFile(target / f.name), f.contents) << f.name;
  EXPECT_NE(log.find("NETWORK WAIT::The server answers again after"), std::string::npos) << log;
  // What was whole is not asked for again, and what had arrived of the
  // rest is not sent again: less than the files left came after the return.
  uint64_t asked = 0;
  for (const auto& r : server.Requests())
    if (r.path.rfind("/files/", 0) == 0) ++asked;
  EXPECT_LE(asked, files.size() - waiting.filesDone + 1);  // + the probe's byte
  EXPECT_LT(server.BytesSent() - sentBefore, (files.size() - waiting.filesDone) * kFileBytes);
}

TEST_F(NetworkReturn, ServerThatNeverComesBackFailsOnceTheLimitHasPassed) {
  SetWaitLimit("3");
  Publish(SlowRelease());
  server.SetThrottle(64 * 1024);
  ASSERT_TRUE(context.StartDownload(ConfigAt(target.path())));
  ASSERT_TRUE(Until([](const DownloadProgress& p) { return p.filesDone >= 1; }, 60000));
  server.Stop();
  ASSERT_TRUE(Until([](const DownloadProgress& p) { return p.state == DOWNLOAD_STATE_WAITING_FOR_NETWORK; }, 60000));
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED);
  EXPECT_EQ(static_cast<int>(context.Failure().cause), static_cast<int>(FailureCause::Unreachable));
  EXPECT_NE(log.find("NETWORK WAIT::No server answered within 3 s; giving up"), std::string::npos) << log;
}

// Causes that are not the network fail as they always did, without a wait
// (the limit is long: a wait would outlast the test).
TEST_F(NetworkReturn, FailuresThatAreNotTheNetworksFailAtOnce) {
  SetWaitLimit("600");
  const struct {
    const char* name;
    const char* md5;  // of b.bin in the list; empty: the right one
    bool missing;     // the server has no b.bin
    FailureCause cause;
  } cases[] = {
      {"no such file", "", true, FailureCause::NoSuchFile},
      {"wrong MD5", "0123456789ABCDEF0123456789ABCDEF", false, FailureCause::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    Publish({{"甲.bin", "abc", ""}, {"b.bin", "def", c.md5}});
    server.ClearFaults();
    if (c.missing) server.SetFault("/files/b.bin", Fault::WithStatus(404, "gone"));
    ASSERT_TRUE(context.StartDownload(ConfigAt(folder.path())));
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
    EXPECT_EQ(static_cast<int>(context.Failure().cause), static_cast<int>(c.cause));
    EXPECT_EQ(log.find("NETWORK WAIT::"), std::string::npos) << log;
  }
}

// Nothing of the list in hand: a server away at the start fails the run as
// before, at once.
TEST_F(NetworkReturn, ServerAwayAtTheStartFailsWithoutAWait) {
  SetWaitLimit("600");
  Publish({{"a.bin", "abc", ""}});
  server.Stop();
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(context.Error(), DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED);
  EXPECT_EQ(log.find("NETWORK WAIT::"), std::string::npos) << log;
}

TEST(NetworkRetryPause, GrowsFromAFewSecondsToAMinute) {
  const uint32_t expected[] = {2, 4, 8, 16, 32, 60, 60};
  for (uint32_t attempt = 1; attempt <= 7; ++attempt)
    EXPECT_EQ(NetworkRetryPauseSeconds(attempt), expected[attempt - 1]) << attempt;
}

}  // namespace
}  // namespace VodoZorezire
