#include "net/token_bucket.h"

#include <algorithm>
#include <thread>

namespace VodoZorezire {

namespace {

// A full bucket holds a tenth of a second at the rate: enough to smooth the
// chunks libcurl hands over, too little to show as a burst.
constexpr double kBurstSeconds = 0.1;
// Waits are sliced so that a stop or a changed rate is seen promptly.
constexpr auto kLongestSleep = std::chrono::milliseconds(50);

double Burst(uint64_t rate) { return std::max(1.0, static_cast<double>(rate) * kBurstSeconds); }

}  // namespace

void CTokenBucket::Reset() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_started = false;
  m_tokens = 0;
}

void CTokenBucket::RefillLocked(Clock::time_point now, uint64_t rate) {
  if (!m_started || rate == 0) {
    // Uncapped time builds no credit for a later cap.
    m_tokens = rate == 0 ? 0 : Burst(rate);
    m_last = now;
    m_started = true;
    return;
  }
  const double burst = Burst(rate);
  if (m_tokens > burst) m_tokens = burst;  // the cap was lowered
  const double elapsed = std::chrono::duration<double>(now - m_last).count();
  m_last = now;
  const double added = std::min(static_cast<double>(rate) * elapsed, burst - m_tokens);
  if (added <= 0) return;
  m_tokens += added;
  m_credited += added;
}

void CTokenBucket::Draw(uint64_t bytes, const std::atomic<uint64_t>& rate, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> hold(m_lock);
  uint64_t current = rate.load(std::memory_order_relaxed);
  RefillLocked(Clock::now(), current);
  if (current == 0) return;
  m_tokens -= static_cast<double>(bytes);
  if (m_tokens >= 0) return;
  const double turn = m_credited - m_tokens;
  while (m_credited < turn) {
    if (stop.load(std::memory_order_relaxed)) return;
    current = rate.load(std::memory_order_relaxed);
    if (current == 0) {
      RefillLocked(Clock::now(), 0);
      return;
    }
    const auto needed = std::chrono::duration<double>((turn - m_credited) / static_cast<double>(current));
    const auto sleep = std::min<Clock::duration>(std::chrono::duration_cast<Clock::duration>(needed), kLongestSleep);
    hold.unlock();
    std::this_thread::sleep_for(std::max<Clock::duration>(sleep, std::chrono::milliseconds(1)));
    hold.lock();
    RefillLocked(Clock::now(), current);
  }
}

}  // namespace VodoZorezire
