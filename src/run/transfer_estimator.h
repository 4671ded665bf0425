// Speed and time left of a run, from the bytes done as they grow. The rate is
// exponentially weighted over a few seconds, bytes and time alike, so a burst
// or a short gap moves it a little; a change that holds (a new speed limit, a
// stalled server) is taken over at once instead of fading in for half a
// minute. Fed by the engine, read by the window and the console: both show
// the same figures.
#pragma once

#include <cstdint>

namespace VodoZorezire {

class CTransferEstimator {
 public:
  // Forgets everything: the next sample starts a new measurement.
  void Reset();
  // The bytes done at nowMs (a monotonic clock). Bytes that go back (a run
  // started over) start a new measurement.
  void Add(uint64_t nowMs, uint64_t doneBytes);
  // Bytes a second; 0 until something was measured.
  double BytesPerSecond() const;
  // Seconds until bytesLeft more have arrived at the present speed; negative
  // while unknown (too little measured yet, or nothing arrives).
  double SecondsLeft(uint64_t bytesLeft) const;

  // A rate is taken over at least this span of samples.
  static constexpr uint64_t kIntervalMs = 1000;
  // The weight of an interval halves about every 3.5 s.
  static constexpr double kTimeConstantS = 5.0;
  // Consecutive intervals off by this factor, the same way, replace the
  // history: the speed has changed for good.
  static constexpr double kShiftFactor = 2.0;
  static constexpr int kShiftIntervals = 3;
  // Before this much was measured, the time left is not told.
  static constexpr double kKnownAfterS = 2.0;

 private:
  void AddInterval(double bytes, double seconds);
  bool Deviates(double rate, int* direction) const;

  bool m_started = false;
  uint64_t m_intervalStartMs = 0;
  uint64_t m_intervalStartBytes = 0;
  uint64_t m_lastBytes = 0;
  double m_weightedBytes = 0;
  double m_weightedSeconds = 0;
  double m_measuredSeconds = 0;
  int m_shiftDirection = 0;
  int m_shiftCount = 0;
  double m_shiftBytes = 0;
  double m_shiftSeconds = 0;
};

}  // namespace VodoZorezire
