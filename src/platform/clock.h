// Wall-clock and monotonic time.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year, month, day, hour, minute, second, milliseconds;
};

LocalTime GetLocalTimeNow();
// Milliseconds since an arbitrary start; never goes back. 32-bit callers may
// truncate it as GetTickCount does.
uint64_t TickCount64();
// High-resolution counter and its frequency (ticks per second).
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
void SleepMs(unsigned milliseconds);

}  // namespace platform
