// forEachInOrder: results used in the list's order, the memory held for
// results bounded, failures passed on at their place.
#include "command/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::command {
namespace {

TEST(InOrder, UsesEveryResultOnceInOrderWithAtMostAWindowWaiting) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{1000}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " items");
      const InOrderPlan plan{threads, 7, 2};
      std::atomic<std::size_t> started{0};
      std::size_t mostAhead = 0;
      std::vector<std::size_t> used;
      forEachInOrder<std::size_t>(
          count, plan,
          [&](std::size_t i) {
            ++started;
            return i * i;
          },
          [&](std::size_t i, std::size_t square) {
            EXPECT_EQ(square, i * i);
            used.push_back(i);
            mostAhead = std::max(mostAhead, started.load() - used.size());
          });
      ASSERT_EQ(used.size(), count);
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(used[i], i);
      EXPECT_EQ(started.load(), count);
      // The ring holds two chunks per thread; one more per thread may be
      // under way when it is full.
      EXPECT_LE(mostAhead, (2 + 1) * threads * plan.chunk);
    }
  }
}

TEST(InOrder, AFailedItemIsThrownAfterEveryResultBeforeIt) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> used;
    EXPECT_THROW(forEachInOrder<int>(
                     500, InOrderPlan{threads, 16, 2},
                     [](std::size_t i) {
                       if (i == 321) throw std::runtime_error("gone");
                       return static_cast<int>(i);
                     },
                     [&](std::size_t i, int) { used.push_back(i); }),
                 std::runtime_error);
    ASSERT_EQ(used.size(), 321u);
    EXPECT_EQ(used.back(), 320u);
  }
}

TEST(InOrder, AFailedUseEndsTheWork) {
  std::atomic<std::size_t> worked{0};
  EXPECT_THROW(forEachInOrder<int>(
                   100000, InOrderPlan{4, 8, 2},
                   [&](std::size_t) {
                     ++worked;
                     return 0;
                   },
                   [](std::size_t i, int) {
                     if (i == 40) throw std::runtime_error("full");
                   }),
               std::runtime_error);
  // Every thread has stopped: nothing is worked on after the return.
  const std::size_t after = worked.load();
  EXPECT_LT(after, 1000u);
  EXPECT_EQ(worked.load(), after);
}

}  // namespace
}  // namespace tw::command
