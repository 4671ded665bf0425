#include "run/transfer_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace VodoZorezire {
namespace {

constexpr double KB = 1024;

// A span of a trace at one true speed. Bytes arrive in chunks of
// chunkBytes (0: smoothly), as a server that writes in bursts delivers them.
struct Phase {
  double seconds;
  double bytesPerSecond;
  double chunkBytes;
};

// What the estimate must do in each phase: from settleS seconds after the
// phase began to its end, speed and time left stay within band of the truth
// (for a phase where nothing arrives: speed 0 and time left unknown).
struct TraceCase {
  std::string name;
  std::vector<Phase> phases;
  double settleS;
  double band;
};

// The engine feeds the estimator from its 50 ms loop.
constexpr uint64_t kPollMs = 50;

// Bytes done at tMs: whole chunks of what the phases delivered so far.
uint64_t BytesAt(const std::vector<Phase>& phases, uint64_t tMs) {
  double t = static_cast<double>(tMs) / 1000.0;
  double done = 0;
  for (const Phase& phase : phases) {
    const double spent = t < phase.seconds ? t : phase.seconds;
    double part = spent * phase.bytesPerSecond;
    if (phase.chunkBytes > 0) part = std::floor(part / phase.chunkBytes) * phase.chunkBytes;
    done += part;
    t -= spent;
    if (t <= 0) break;
  }
  return static_cast<uint64_t>(done);
}

void CheckTrace(const TraceCase& c) {
  const uint64_t total = BytesAt(c.phases, 1u << 30) + 64 * 1024 * 1024;  // some left at the end
  CTransferEstimator estimator;
  double phaseStart = 0;
  uint64_t tMs = 0;
  for (size_t p = 0; p < c.phases.size(); ++p) {
    const Phase& phase = c.phases[p];
    double worst = 0;
    for (; tMs <= static_cast<uint64_t>((phaseStart + phase.seconds) * 1000); tMs += kPollMs) {
      const uint64_t done = BytesAt(c.phases, tMs);
      estimator.Add(tMs, done);
      if (static_cast<double>(tMs) / 1000.0 < phaseStart + c.settleS) continue;
      const double speed = estimator.BytesPerSecond();
      const double left = estimator.SecondsLeft(total - done);
      if (phase.bytesPerSecond == 0) {
        EXPECT_EQ(speed, 0) << c.name << " phase " << p << " at " << tMs << " ms";
        EXPECT_LT(left, 0) << c.name << " phase " << p << " at " << tMs << " ms";
        continue;
      }
      const double trueLeft = static_cast<double>(total - done) / phase.bytesPerSecond;
      const double off = std::fabs(speed / phase.bytesPerSecond - 1);
      const double leftOff = left < 0 ? 1 : std::fabs(left / trueLeft - 1);
      worst = std::max(worst, std::max(off, leftOff));
      EXPECT_LE(off, c.band) << c.name << " phase " << p << " at " << tMs << " ms: " << speed / KB << " KB/s";
      EXPECT_LE(leftOff, c.band) << c.name << " phase " << p << " at " << tMs << " ms: " << left << " s left";
    }
    phaseStart += phase.seconds;
  }
}

TEST(TransferEstimator, SettlesQuicklyAndSwingsLittleOnSyntheticTraces) {
  const std::vector<TraceCase> cases = {
      // The disk grows evenly: the figure is right almost at once and stays.
      {"steady", {{60, 2030 * KB, 0}}, 2, 0.02},
      // Half a megabyte at a time, four a second; the even rate underneath.
      {"small bursts", {{60, 2030 * KB, 512 * KB}}, 5, 0.06},
      // Four megabytes every two seconds, nothing in between: a gap does not
      // drop the speed, a burst does not double it.
      {"large bursts", {{80, 2 * 1024 * KB, 4096 * KB}}, 10, 0.15},
      // The server stops sending for a while, then goes on.
      {"stalled", {{20, 2030 * KB, 0}, {15, 0, 0}, {30, 2030 * KB, 0}}, 5, 0.05},
      // A limit of 32 KB/s is set mid-way, later lifted.
      {"limit changed", {{20, 2030 * KB, 0}, {30, 32 * KB, 0}, {30, 2030 * KB, 0}}, 5, 0.05},
      // The limit in a bursty run.
      {"limit changed, bursty", {{20, 2030 * KB, 256 * KB}, {40, 32 * KB, 16 * KB}}, 6, 0.15},
      // Small changes are smoothed, not jumped to.
      {"speed drifts by a third", {{30, 1500 * KB, 0}, {40, 1000 * KB, 0}}, 12, 0.05},
  };
  for (const TraceCase& c : cases) CheckTrace(c);
}

TEST(TransferEstimator, NothingKnownBeforeMeasuringAndAfterGoingBack) {
  CTransferEstimator estimator;
  EXPECT_EQ(estimator.BytesPerSecond(), 0);
  EXPECT_LT(estimator.SecondsLeft(1000), 0);
  for (uint64_t t = 0; t <= 1500; t += 50) estimator.Add(t, t * 100);
  EXPECT_NEAR(estimator.BytesPerSecond(), 100000, 1);
  EXPECT_LT(estimator.SecondsLeft(300000), 0);  // too soon to tell
  for (uint64_t t = 1550; t <= 3000; t += 50) estimator.Add(t, t * 100);
  EXPECT_NEAR(estimator.SecondsLeft(300000), 3, 0.01);
  EXPECT_EQ(estimator.SecondsLeft(0), 0);  // all there
  estimator.Add(3050, 10);                 // a new run: counters went back
  EXPECT_EQ(estimator.BytesPerSecond(), 0);
  EXPECT_LT(estimator.SecondsLeft(1000), 0);
}

}  // namespace
}  // namespace VodoZorezire
