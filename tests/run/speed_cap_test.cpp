// The player's speed cap over whole runs: small files and large, a cap
// changed during the run, and the time limit of small files under a cap.
// Durations are scaled down from a player's view (10 s windows) to a few
// seconds; the bounds are generous, the faults they catch are not subtle.
#include <gtest/gtest.h>

#include <chrono>

#include "run/file_download_pool.h"
#include "run/run_fixture.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace VodoZorezire {
namespace {

using testing_support::RandomBytes;

constexpr uint64_t kMiB = 1048576;

class SpeedCap : public ::testing::Test, public RunFixture {
 protected:
  void StartAndWaitForFiles() {
    ASSERT_TRUE(context.StartDownload(ConfigAt(target.path())));
    for (int i = 0; i < 1000; ++i) {
      for (const auto& r : server.Requests())
        if (r.method == "GET" && r.path.rfind("/files/", 0) == 0) return;
      platform::SleepMs(10);
    }
    FAIL() << "no file was asked for";
  }

  // The bytes the server sends over the next `seconds`.
  uint64_t SentOver(double seconds) {
    const uint64_t before = server.BytesSent();
    platform::SleepMs(static_cast<unsigned>(seconds * 1000));
    return server.BytesSent() - before;
  }

  void PauseRun() {
    const platform::Thread pause = context.RequestPause();
    EXPECT_TRUE(pause.Wait());
    EXPECT_EQ(pause.ExitCode(), 1);
  }
};

// libcurl's own cap lets about the first megabyte of every transfer through
// unpaced, so a release of small files ignored it entirely.
TEST_F(SpeedCap, HoldsForAReleaseOfSmallFiles) {
  std::vector<ReleaseFile> files;
  for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(i), RandomBytes(256 * 1024, 200 + i), ""});
  Publish(files);
  const uint64_t cap = kMiB;
  context.SetSpeedLimit(cap);
  StartAndWaitForFiles();
  const double window = 3;
  const uint64_t sent = SentOver(window);
  // The cap over the window, a fifth more, and what the loopback's socket
  // buffers may hold ahead of the reader.
  EXPECT_LT(sent, static_cast<uint64_t>(window * 1.2 * cap) + kMiB) << sent;
  EXPECT_GT(sent, static_cast<uint64_t>(window * cap / 4)) << sent;  // it does move
  PauseRun();
}

TEST_F(SpeedCap, ALoweredCapHoldsAtOnceForTransfersUnderWay) {
  Publish({{"big.pak", RandomBytes(48 * kMiB, 5), ""}});
  context.SetSpeedLimit(8 * kMiB);
  StartAndWaitForFiles();
  platform::SleepMs(1000);
  const uint64_t lowered = 256 * 1024;
  context.SetSpeedLimit(lowered);
  platform::SleepMs(500);
  const double window = 2;
  const uint64_t sent = SentOver(window);
  // Under the old cap the window would see 16 MiB.
  EXPECT_LT(sent, static_cast<uint64_t>(window * 1.2 * lowered) + kMiB) << sent;
  PauseRun();
}

// The figures the window and the console show come from the transfers'
// progress reports; under a cap libcurl stopped making them, and the run
// looked stalled at the speed it had before the cap.
TEST_F(SpeedCap, TheRunsFiguresFollowWhatArrivesUnderACap) {
  Publish({{"big.pak", RandomBytes(16 * kMiB, 7), ""}});
  const uint64_t cap = 32 * 1024;
  context.SetSpeedLimit(cap);
  StartAndWaitForFiles();
  DownloadProgress progress;
  for (int i = 0; i < 100 && (progress.doneBytes < 2 * cap || progress.bytesPerSecond == 0); ++i) {
    platform::SleepMs(100);
    context.GetProgress(progress);
  }
  EXPECT_GE(progress.doneBytes, 2 * cap);
  EXPECT_GT(progress.bytesPerSecond, 0);
  EXPECT_LT(progress.bytesPerSecond, 2.0 * cap);
  PauseRun();
}

// A small file's attempt has a fixed time limit; under a cap it grows with
// what the file needs, or a file slower than the limit could never finish.
TEST_F(SpeedCap, ASmallFileThatNeedsLongerThanTheBaseLimitCompletes) {
  SetSmallFileTimeLimit(1);  // stands for 10 s, with a file that needs about 2.5 s
  const std::string contents = RandomBytes(kMiB, 6);
  Publish({{"small.bin", contents, ""}});
  context.SetSpeedLimit(400 * 1024);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunToEnd(), 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetSmallFileTimeLimit(0);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(ReadFile(target / "small.bin") == contents);
  size_t gets = 0;
  for (const auto& r : server.RequestsFor("/files/small.bin")) gets += r.method == "GET";
  EXPECT_EQ(gets, 1u);
  EXPECT_GT(seconds, 1.5);  // it was paced, so it did need more than the base limit
}

}  // namespace
}  // namespace VodoZorezire
