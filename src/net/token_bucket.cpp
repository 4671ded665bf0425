// The token bucket of a run's speed cap: draws in arrival order, the rate
// read at every draw.
#include "net/token_bucket.h"

#include <algorithm>
#include <thread>

namespace VodoZorezire {

namespace {

using Clock = CTokenLedger::Clock;

// A full bucket holds a tenth of a second at the rate: enough to smooth the
// chunks libcurl hands over, too little to show as a burst.
constexpr double kBurstSeconds = 0.1;
// Waits are sliced so that a stop or a changed rate is seen promptly.
constexpr Clock::duration kLongestSleep = std::chrono::milliseconds(50);
constexpr Clock::duration kShortestSleep = std::chrono::milliseconds(1);

double Burst(uint64_t rate) { return std::max(1.0, static_cast<double>(rate) * kBurstSeconds); }

// Rounded up, so a draw short of its turn never reads as passed; a wait
// longer than the clock can count (a huge draw at a tiny rate) saturates.
Clock::duration WaitOf(double seconds) {
  const std::chrono::duration<double> wait(seconds);
  if (wait >= std::chrono::duration<double>(Clock::duration::max())) return Clock::duration::max();
  return std::max(std::chrono::ceil<Clock::duration>(wait), Clock::duration(1));
}

}  // namespace

void CTokenLedger::Reset() {
  m_started = false;
  m_tokens = 0;
}

void CTokenLedger::Refill(Clock::time_point now, uint64_t rate) {
  if (!m_started || rate == 0) {
    // Uncapped time builds no credit for a later cap.
    m_tokens = rate == 0 ? 0 : Burst(rate);
    m_last = now;
    m_started = true;
    return;
  }
  const double burst = Burst(rate);
  if (m_tokens > burst) m_tokens = burst;  // the cap was lowered
  if (now <= m_last) return;               // time that stands (or runs back) earns nothing
  const double elapsed = std::chrono::duration<double>(now - m_last).count();
  m_last = now;
  const double added = std::min(static_cast<double>(rate) * elapsed, burst - m_tokens);
  if (added <= 0) return;
  m_tokens += added;
  m_credited += added;
}

CTokenLedger::Turn CTokenLedger::Take(uint64_t bytes, uint64_t rate, Clock::time_point now) {
  Refill(now, rate);
  if (rate == 0) return Turn{m_credited};
  m_tokens -= static_cast<double>(bytes);
  // The debt below zero includes every draw still waiting: this one comes
  // after them.
  return Turn{m_tokens >= 0 ? m_credited : m_credited - m_tokens};
}

Clock::duration CTokenLedger::Wait(Turn turn, uint64_t rate, Clock::time_point now) {
  Refill(now, rate);
  if (rate == 0 || m_credited >= turn.credit) return Clock::duration::zero();
  return WaitOf((turn.credit - m_credited) / static_cast<double>(rate));
}

void CTokenBucket::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_ledger.Reset();
}

void CTokenBucket::Draw(uint64_t bytes, const std::atomic<uint64_t>& rate, const std::atomic<bool>& stop) {
  // No cap: nothing to count, and no lock for the transfers to meet at. The
  // ledger does not see these draws, so a cap put on later starts from the
  // bucket as the last capped draw left it, refilled to one burst at most.
  const uint64_t cap = rate.load(std::memory_order_relaxed);
  if (cap == 0) return;
  std::unique_lock<std::mutex> hold(m_lock);
  // The clock is read under the lock, so the ledger sees time in order.
  Clock::time_point now = Clock::now();
  const CTokenLedger::Turn turn = m_ledger.Take(bytes, cap, now);
  for (;;) {
    const Clock::duration wait = m_ledger.Wait(turn, rate.load(std::memory_order_relaxed), now);
    if (wait == Clock::duration::zero() || stop.load(std::memory_order_relaxed)) return;
    hold.unlock();
    std::this_thread::sleep_for(std::clamp(wait, kShortestSleep, kLongestSleep));
    hold.lock();
    now = Clock::now();
  }
}

}  // namespace VodoZorezire
