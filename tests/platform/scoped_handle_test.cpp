#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// Handles are small numbers; 0 is none. Every free is recorded.
std::vector<int> g_freed;

struct NumberTraits {
  static int InvalidValue() { return 0; }
  static void Free(int value) { g_freed.push_back(value); }
};

using Number = ScopedHandle<int, NumberTraits>;

class ScopedHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_freed.clear(); }
};

TEST_F(ScopedHandleTest, FreesEachHandleOnceWhenReplacedOrAtTheEnd) {
  {
    Number held(7);
    EXPECT_TRUE(held.Valid());
    held.Reset(7);  // the same handle again is not a new one
    EXPECT_TRUE(g_freed.empty());
    held.Reset(8);
    EXPECT_EQ(g_freed, std::vector<int>({7}));
    EXPECT_EQ(held.Get(), 8);
  }
  EXPECT_EQ(g_freed, std::vector<int>({7, 8}));
  { Number none; }
  EXPECT_EQ(g_freed, std::vector<int>({7, 8}));  // no handle, nothing freed
}

TEST_F(ScopedHandleTest, MovesHandTheHandleOnAndReleaseGivesItUp) {
  {
    Number first(1);
    Number second(std::move(first));
    EXPECT_FALSE(first.Valid());
    Number third(3);
    third = std::move(second);  // 3 goes, 1 moves in
    EXPECT_EQ(g_freed, std::vector<int>({3}));
    Number& same = third;
    third = std::move(same);
    EXPECT_EQ(third.Get(), 1);
    Number kept(5);
    EXPECT_EQ(kept.Release(), 5);
    EXPECT_FALSE(kept.Valid());
  }
  EXPECT_EQ(g_freed, std::vector<int>({3, 1}));
}

TEST_F(ScopedHandleTest, ReceiveFreesTheHeldHandleBeforeLendingItsSlot) {
  Number held(4);
  *held.Receive() = 9;
  EXPECT_EQ(g_freed, std::vector<int>({4}));
  EXPECT_EQ(held.Get(), 9);
}

}  // namespace
}  // namespace platform
