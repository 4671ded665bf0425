#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"

namespace platform {
namespace {

TEST(Thread, RunsWaitsWithALimitAndReportsItsExitCode) {
  std::atomic<bool> release{false};
  Thread t;
  EXPECT_TRUE(t.Wait(0));  // nothing started
  EXPECT_EQ(t.ExitCode(), -1);
  ASSERT_TRUE(t.Start([&release] {
    while (!release) SleepMs(1);
    return 42;
  }));
  EXPECT_TRUE(t.IsRunning());
  EXPECT_FALSE(t.Wait(20));
  EXPECT_EQ(t.ExitCode(), -1);
  release = true;
  EXPECT_TRUE(t.Wait());
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.ExitCode(), 42);
  Thread copy = t;  // handles are copies of one thread, as a copied HANDLE
  EXPECT_EQ(copy.ExitCode(), 42);
}

TEST(Clock, TicksAdvanceAndLocalTimeIsSane) {
  uint64_t a = TickCount64();
  int64_t p = PerformanceCounter();
  SleepMs(60);
  EXPECT_GE(TickCount64() - a, 30u);  // ticks may be 16 ms coarse
  EXPECT_GT(PerformanceCounter(), p);
  EXPECT_GT(PerformanceFrequency(), 0);
  LocalTime t = GetLocalTimeNow();
  EXPECT_GE(t.year, 2020);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.hour >= 0 && t.hour < 24);
}

}  // namespace
}  // namespace platform
