// A run's speed and time left from its bytes done.
#include "run/transfer_estimator.h"

#include <cmath>

namespace VodoZorezire {

// Assigns a fresh object, so every field goes back to its initializer, m_started included.
void CTransferEstimator::Reset() { *this = CTransferEstimator(); }

void CTransferEstimator::Add(uint64_t nowMs, uint64_t doneBytes) {
  // Bytes that shrink or a clock that goes back reset first, so this sample then starts the new
  // measurement below.
  if (m_started && (doneBytes < m_lastBytes || nowMs < m_intervalStartMs)) Reset();
  m_lastBytes = doneBytes;
  if (!m_started) {
    m_started = true;
    m_intervalStartMs = nowMs;
    m_intervalStartBytes = doneBytes;
    return;
  }
  const uint64_t spanMs = nowMs - m_intervalStartMs;
  // Samples closer than kIntervalMs to the interval start pile up: samples at 0, 400, 900 and 1300
  // ms make one 1300 ms interval.
  if (spanMs < kIntervalMs) return;
  AddInterval(static_cast<double>(doneBytes - m_intervalStartBytes), static_cast<double>(spanMs) / 1000.0);
  m_intervalStartMs = nowMs;
  m_intervalStartBytes = doneBytes;
}

bool CTransferEstimator::Deviates(double rate, int* direction) const {
  const double estimate = BytesPerSecond();
  *direction = rate > estimate * kShiftFactor ? 1 : rate * kShiftFactor < estimate ? -1 : 0;
  return *direction != 0;
}

void CTransferEstimator::AddInterval(double bytes, double seconds) {
  const double rate = bytes / seconds;
  int direction = 0;
  // No weighted history yet means no estimate to deviate from, so the first interval never counts
  // as a shift.
  if (m_weightedSeconds > 0 && Deviates(rate, &direction)) {
    if (direction != m_shiftDirection) {
      m_shiftDirection = direction;
      m_shiftCount = 0;
      m_shiftBytes = 0;
      m_shiftSeconds = 0;
    }
    ++m_shiftCount;
    // The first interval off may straddle the change; the later ones show
    // the new speed alone.
    if (m_shiftCount > 1) {
      m_shiftBytes += bytes;
      m_shiftSeconds += seconds;
    }
  } else {
    m_shiftDirection = 0;
    m_shiftCount = 0;
  }
  m_measuredSeconds += seconds;
  // With kShiftIntervals 3, the first interval off is left out and the next two replace the whole
  // history.
  if (m_shiftCount >= kShiftIntervals) {
    m_weightedBytes = m_shiftBytes;
    m_weightedSeconds = m_shiftSeconds;
    m_shiftDirection = 0;
    m_shiftCount = 0;
    return;
  }
  // A 1 s interval keeps exp(-0.2), about 0.82, of the earlier weight.
  const double keep = std::exp(-seconds / kTimeConstantS);
  m_weightedBytes = m_weightedBytes * keep + bytes;
  m_weightedSeconds = m_weightedSeconds * keep + seconds;
}

double CTransferEstimator::BytesPerSecond() const {
  return m_weightedSeconds > 0 ? m_weightedBytes / m_weightedSeconds : 0.0;
}

double CTransferEstimator::SecondsLeft(uint64_t bytesLeft) const {
  const double rate = BytesPerSecond();
  if (m_measuredSeconds < kKnownAfterS || !(rate > 0)) return -1;
  return static_cast<double>(bytesLeft) / rate;
}

}  // namespace VodoZorezire
