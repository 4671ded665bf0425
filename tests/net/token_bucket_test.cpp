// The speed cap's arithmetic, case by case, with the time handed in: nothing
// here sleeps. The cap over whole runs is tested end to end in the run tests.
#include "net/token_bucket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace VodoZorezire {
namespace {

using Clock = CTokenLedger::Clock;
using Ms = std::chrono::duration<double, std::milli>;

// At this rate a full bucket holds 100 bytes and a byte takes a millisecond.
constexpr uint64_t kRate = 1000;
constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
// The wait of a draw longer than the clock can count.
constexpr double kForever = -1;
// Asked about a turn taken earlier instead of taking a new one.
constexpr uint64_t kNoDraw = kHuge - 1;

struct Step {
  int64_t atMs;    // since the start
  uint64_t rate;   // bytes a second, 0: no cap
  uint64_t bytes;  // drawn as a new turn, or kNoDraw
  size_t turn;     // with kNoDraw: which earlier turn is asked about
  double waitMs;   // that turn's wait, or kForever
};

Step Take(int64_t atMs, uint64_t rate, uint64_t bytes, double waitMs) { return {atMs, rate, bytes, 0, waitMs}; }
Step Ask(int64_t atMs, uint64_t rate, size_t turn, double waitMs) { return {atMs, rate, kNoDraw, turn, waitMs}; }

struct Case {
  std::string name;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class LedgerCase : public ::testing::TestWithParam<Case> {};

TEST_P(LedgerCase, WaitsAsTheRateAllows) {
  // Far from the clock's zero, so a step may go back in time.
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  CTokenLedger ledger;
  std::vector<CTokenLedger::Turn> turns;
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    const Clock::time_point now = start + std::chrono::milliseconds(step.atMs);
    size_t asked = step.turn;
    if (step.bytes != kNoDraw) {
      turns.push_back(ledger.Take(step.bytes, step.rate, now));
      asked = turns.size() - 1;
    }
    ASSERT_LT(asked, turns.size()) << "step " << i;
    const Clock::duration wait = ledger.Wait(turns[asked], step.rate, now);
    if (step.waitMs == kForever) {
      EXPECT_EQ(wait.count(), Clock::duration::max().count()) << "step " << i;
    } else {
      EXPECT_NEAR(Ms(wait).count(), step.waitMs, 1e-3) << "step " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TokenBucket, LedgerCase,
    ::testing::Values(
        Case{"ANewBucketLetsATenthOfASecondThrough", {Take(0, kRate, 100, 0), Take(0, kRate, 1, 1)}},
        Case{"TheBucketRefillsAtTheRate",
             {Take(0, kRate, 100, 0), Take(0, kRate, 50, 50), Ask(20, kRate, 1, 30), Ask(50, kRate, 1, 0)}},
        Case{"AnIdleBucketFillsToOneBurstNoMore",
             {Take(0, kRate, 100, 0), Take(5000, kRate, 100, 0), Take(5000, kRate, 1, 1)}},
        Case{"DrawsWaitInTheOrderTheyCame",
             {Take(0, kRate, 100, 0), Take(0, kRate, 10, 10), Take(0, kRate, 10, 20), Ask(10, kRate, 1, 0),
              Ask(10, kRate, 2, 10), Ask(20, kRate, 2, 0)}},
        Case{"ARaisedRateShortensAWaitUnderWay",
             {Take(0, kRate, 100, 0), Take(0, kRate, 100, 100), Ask(50, kRate, 1, 50), Ask(50, 2 * kRate, 1, 25),
              Ask(75, 2 * kRate, 1, 0)}},
        Case{"ALoweredRateLengthensAWaitUnderWay",
             {Take(0, kRate, 100, 0), Take(0, kRate, 100, 100), Ask(50, kRate, 1, 50), Ask(50, kRate / 2, 1, 100)}},
        // The higher cap's full bucket (1000 bytes) would let 999 through.
        Case{"ALoweredRateCutsTheCreditToItsOwnBurst",
             {Take(0, 10 * kRate, 1, 0), Take(0, kRate, 100, 0), Take(0, kRate, 1, 1)}},
        Case{"NoCapLetsEveryDrawThrough", {Take(0, 0, 1ull << 40, 0), Take(0, 0, 1ull << 40, 0), Ask(0, 0, 0, 0)}},
        // Capped from the start the bucket would be full: no wait at all.
        Case{"UncappedTimeBuildsNoCreditForALaterCap", {Take(0, 0, 1, 0), Take(10, kRate, 100, 90)}},
        Case{"LiftingTheCapLetsWaitingDrawsPassAndForgetsTheirDebt",
             {Take(0, kRate, 100, 0), Take(0, kRate, 500, 500), Ask(0, 0, 1, 0), Take(0, kRate, 10, 10)}},
        Case{
            "ADrawLargerThanTheBucketWaitsItsLengthAndLaterDrawsWaitBehindIt",
            {Take(0, kRate, 10100, 10000), Take(0, kRate, 1, 10001), Ask(10000, kRate, 0, 0), Ask(10000, kRate, 1, 1)}},
        Case{"AHugeDrawAtATinyRateWaitsAsLongAsTheClockCounts",
             {Take(0, 1, kHuge, kForever), Ask(60000, 1, 0, kForever)}},
        Case{"AHugeRateLetsAHugeDrawThrough", {Take(0, kHuge, 1ull << 40, 0)}},
        Case{"TimeThatStandsEarnsNothing",
             {Take(0, kRate, 100, 0), Take(0, kRate, 10, 10), Ask(0, kRate, 1, 10), Ask(0, kRate, 1, 10)}},
        // The step back must not count the same time twice when time goes on.
        Case{"TimeThatRunsBackEarnsNothingAndTakesNothing",
             {Take(100, kRate, 100, 0), Take(100, kRate, 10, 10), Ask(50, kRate, 1, 10), Ask(105, kRate, 1, 5)}},
        Case{"TimeThatJumpsAheadFillsOneBurstNoMore",
             {Take(0, kRate, 100, 0), Take(0, kRate, 50, 50), Ask(3600000, kRate, 1, 0), Take(3600000, kRate, 100, 0),
              Take(3600000, kRate, 1, 1)}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(TokenBucket, AResetStartsOverWithAFullBucket) {
  const Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  CTokenLedger ledger;
  ledger.Take(100, kRate, now);
  ASSERT_GT(ledger.Wait(ledger.Take(50, kRate, now), kRate, now), Clock::duration::zero());
  ledger.Reset();
  EXPECT_EQ(ledger.Wait(ledger.Take(100, kRate, now), kRate, now), Clock::duration::zero());
}

// The waiting loop around the arithmetic: a raised stop flag ends a wait that
// would outlast any test, and no cap never waits.
TEST(TokenBucket, ADrawReturnsAtOnceWithoutACapOrOnAStop) {
  CTokenBucket bucket;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rate{0};
  bucket.Draw(kHuge, rate, stop);
  rate = 1;
  stop = true;
  bucket.Draw(kHuge, rate, stop);
  bucket.Draw(kHuge, rate, stop);
}

// Transfers draw from several threads while the player puts the cap on and
// takes it off; every draw returns (the sanitizer builds watch the locking).
TEST(TokenBucket, DrawsFromManyThreadsWhileTheCapComesAndGoes) {
  CTokenBucket bucket;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rate{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> transfers;
  for (int t = 0; t < 4; ++t)
    transfers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) bucket.Draw(16 * 1024, rate, stop);
      ++finished;
    });
  // Fast enough that the whole test takes a fraction of a second.
  const uint64_t cap = 1ull << 30;
  for (unsigned i = 0; finished < 4; ++i) {
    rate = i % 2 ? cap : 0;
    std::this_thread::yield();
  }
  for (auto& t : transfers) t.join();
  EXPECT_EQ(finished, 4);
}

}  // namespace
}  // namespace VodoZorezire
