// One speed cap shared by every transfer of a run. Each transfer draws the
// bytes it receives from the bucket before they go to disk, so the run as a
// whole stays at the cap however many transfers start and end, and however
// small the files are (libcurl's own per-transfer pacing lets about the first
// megabyte of each transfer through unpaced).
//
// Two parts: CTokenLedger is the arithmetic alone (handed the time and the
// rate, it says how long a draw waits), CTokenBucket the lock, the clock and
// the sleep around it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace VodoZorezire {

// The bucket's books: no clock, no lock, no sleep. Every call is handed the
// time and the rate (bytes a second, 0: no cap), so a changed cap holds from
// the next call on.
class CTokenLedger {
 public:
  using Clock = std::chrono::steady_clock;

  // A draw's place in the queue: it passes once the credit reaches it.
  struct Turn {
    double credit = 0;
  };

  // Takes `bytes` out of the bucket at `now`. The draw may pass at once when
  // the bucket held them or there is no cap; otherwise it waits behind the
  // draws taken before it.
  Turn Take(uint64_t bytes, uint64_t rate, Clock::time_point now);
  // How long the draw holding `turn` still waits at `rate`, counting the
  // credit earned up to `now`; zero: it passes. With no cap every draw passes
  // and the bucket starts over empty.
  Clock::duration Wait(Turn turn, uint64_t rate, Clock::time_point now);
  // Starts over with a full bucket at the next call: a new run.
  void Reset();

 private:
  void Refill(Clock::time_point now, uint64_t rate);

  // Below zero while draws wait: the bytes let through ahead of the rate.
  double m_tokens = 0;
  // Every token ever added; a waiting draw passes once this reaches its turn.
  double m_credited = 0;
  Clock::time_point m_last;
  bool m_started = false;
};

class CTokenBucket {
 public:
  // Blocks until `bytes` may pass at `rate` bytes a second (0: no cap), or
  // until `stop` is raised. The rate is read at every draw and while waiting,
  // so a changed cap holds at once. Draws that come while others wait queue
  // behind them in the order they came. Without a cap a draw takes no lock.
  void Draw(uint64_t bytes, const std::atomic<uint64_t>& rate, const std::atomic<bool>& stop);
  // Starts over with a full bucket: a new run.
  void Reset();

 private:
  std::mutex m_lock;
  CTokenLedger m_ledger;  // guarded by m_lock
};

}  // namespace VodoZorezire
