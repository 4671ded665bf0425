// One speed cap shared by every transfer of a run. Each transfer draws the
// bytes it receives from the bucket before they go to disk, so the run as a
// whole stays at the cap however many transfers start and end, and however
// small the files are (libcurl's own per-transfer pacing lets about the first
// megabyte of each transfer through unpaced).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace VodoZorezire {

class CTokenBucket {
 public:
  // Blocks until `bytes` may pass at `rate` bytes a second (0: no cap), or
  // until `stop` is raised. The rate is read at every draw and while waiting,
  // so a changed cap holds at once. Draws that come while others wait queue
  // behind them in the order they came.
  void Draw(uint64_t bytes, const std::atomic<uint64_t>& rate, const std::atomic<bool>& stop);
  // Starts over with a full bucket: a new run.
  void Reset();

 private:
  using Clock = std::chrono::steady_clock;
  void RefillLocked(Clock::time_point now, uint64_t rate);

  std::mutex m_lock;
  // Below zero while draws wait: the bytes let through ahead of the rate.
  double m_tokens = 0;
  // Every token ever added; a waiting draw passes once this reaches its turn.
  double m_credited = 0;
  Clock::time_point m_last;
  bool m_started = false;
};

}  // namespace VodoZorezire
