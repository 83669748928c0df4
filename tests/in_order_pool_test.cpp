// The in-order pool: values used in the list's order within a bounded
// window, an item handed over as soon as it is done, an item not begun
// (also one claimed in a piece) taken back or worked by the caller, failures
// passed on at their place, a stop that waits for the work under way, and
// threads the system refuses. Every race is set up through the pool's seam.
#include "os/in_order_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pool_seam.h"

namespace tw::os {
namespace {

using tw::testing::Gate;
using tw::testing::ScopedPoolSeam;

PoolPlan planOf(unsigned threads, std::size_t window, std::size_t piece) {
  PoolPlan plan;
  plan.threads = threads;
  plan.window = window;
  plan.piece = piece;
  return plan;
}

TEST(InOrderPool, UsesEveryValueOnceInOrderWithinABoundedWindow) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
      InOrderPool pool(planOf(threads, 20, piece));
      ASSERT_EQ(pool.threads(), threads);
      // The threads stay for the next run.
      for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{1000}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(piece) + ", " +
                     std::to_string(count) + " items");
        std::vector<std::atomic<int>> worked(count);
        std::atomic<std::size_t> begun{0};
        std::size_t mostAhead = 0;
        std::vector<std::size_t> used;
        const bool whole = forEachInOrder<std::size_t>(
            pool, count,
            [&](std::size_t i) {
              ++begun;
              ++worked[i];
              return i * i;
            },
            [&](std::size_t i, std::size_t square) {
              EXPECT_EQ(square, i * i);
              used.push_back(i);
              mostAhead = std::max(mostAhead, begun.load() - used.size());
              return true;
            });
        EXPECT_TRUE(whole);
        ASSERT_EQ(used.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(used[i], i);
          EXPECT_EQ(worked[i].load(), 1) << i;
        }
        // A window queued beyond what was taken, and at most a window
        // taken and not yet used.
        EXPECT_LE(mostAhead, 2 * pool.window());
      }
    }
  }
}

// The caller comes to item 0 while a thread has it under way, and to item
// 1 before any thread has begun it.
TEST(InOrderPool, AnItemUnderWayIsWaitedForAndOneNotBegunIsTakenBack) {
  Gate claimed0, waiting0, takenBack1, claimed3;
  const std::thread::id caller = std::this_thread::get_id();
  const ScopedPoolSeam seam([&](PoolStep step, std::size_t item) {
    if (step == PoolStep::kClaimed && item == 0) {
      EXPECT_NE(std::this_thread::get_id(), caller);
      claimed0.open();
      waiting0.wait();
    }
    if (step == PoolStep::kWaiting && item == 0) waiting0.open();
    if (step == PoolStep::kAboutToClaim && item == 1) takenBack1.wait();
    if (step == PoolStep::kTakenBack && item == 1) takenBack1.open();
    if (step == PoolStep::kClaimed && item == 3) claimed3.open();
  });
  InOrderPool pool(planOf(1, 8, 1));
  std::mutex lock;
  std::set<std::size_t> worked;
  const InOrderPool::Run run(pool, [&](std::size_t item) {
    const std::lock_guard held(lock);
    worked.insert(item);
  });
  pool.queue(0, 4);
  pool.wake();
  claimed0.wait();
  EXPECT_EQ(pool.take(0), InOrderPool::Taken::kDone);
  EXPECT_TRUE(waiting0.isOpen());
  EXPECT_EQ(pool.take(1), InOrderPool::Taken::kTakenBack);
  // The thread goes on past the item taken back.
  claimed3.wait();
  EXPECT_EQ(pool.take(2), InOrderPool::Taken::kDone);
  EXPECT_EQ(pool.take(3), InOrderPool::Taken::kDone);
  // Never queued.
  EXPECT_EQ(pool.take(5), InOrderPool::Taken::kTakenBack);
  const std::lock_guard held(lock);
  EXPECT_EQ(worked, (std::set<std::size_t>{0, 2, 3}));
}

// A thread claims items 0 to 3 as one piece: each is handed over as soon
// as it is done, not at the end of the piece (the caller takes 0 and 1
// while the thread waits before 2), and one it has not begun is taken back
// on its own (2), which the thread then passes over.
TEST(InOrderPool, AnItemOfAPieceIsHandedOverWhenDoneAndTakenBackWhenNotBegun) {
  Gate before2, takenBack2, begun3;
  const ScopedPoolSeam seam([&](PoolStep step, std::size_t item) {
    if (step == PoolStep::kAboutToBegin && item == 2) {
      before2.open();
      takenBack2.wait();
    }
    if (step == PoolStep::kTakenBack && item == 2) takenBack2.open();
    if (step == PoolStep::kClaimed && item == 3) begun3.open();
  });
  InOrderPool pool(planOf(1, 8, 4));
  std::mutex lock;
  std::set<std::size_t> worked;
  const InOrderPool::Run run(pool, [&](std::size_t item) {
    const std::lock_guard held(lock);
    worked.insert(item);
  });
  pool.queue(0, 4);
  pool.wake();
  // 0 and 1 are done, and the piece not.
  before2.wait();
  EXPECT_EQ(pool.take(0), InOrderPool::Taken::kDone);
  EXPECT_EQ(pool.take(1), InOrderPool::Taken::kDone);
  EXPECT_FALSE(takenBack2.isOpen());
  EXPECT_EQ(pool.take(2), InOrderPool::Taken::kTakenBack);
  begun3.wait();
  EXPECT_EQ(pool.take(3), InOrderPool::Taken::kDone);
  const std::lock_guard held(lock);
  EXPECT_EQ(worked, (std::set<std::size_t>{0, 1, 3}));
}

// While a thread holds item 0, the caller works on the items after it
// itself instead of waiting, and takes them all once 0 is in.
TEST(InOrderPool, ACallerThatWouldWaitWorksOnTheNextPiecesItself) {
  Gate claimed0, waiting0;
  const ScopedPoolSeam seam([&](PoolStep step, std::size_t item) {
    if (step == PoolStep::kClaimed && item == 0) {
      claimed0.open();
      waiting0.wait();
    }
    if (step == PoolStep::kWaiting && item == 0) waiting0.open();
  });
  InOrderPool pool(planOf(1, 8, 2));
  std::vector<std::thread::id> by(5);
  const InOrderPool::Run run(pool, [&](std::size_t item) { by[item] = std::this_thread::get_id(); });
  pool.queue(0, 1);
  pool.wake();
  claimed0.wait();
  pool.queue(1, 5);
  EXPECT_EQ(pool.collect(0, 5), 5u);
  EXPECT_NE(by[0], std::this_thread::get_id());
  for (std::size_t item = 1; item < 5; ++item) EXPECT_EQ(by[item], std::this_thread::get_id()) << item;
}

TEST(InOrderPool, AFailedItemIsThrownAfterEveryValueBeforeIt) {
  for (const unsigned threads : {0u, 3u}) {
    SCOPED_TRACE(threads);
    InOrderPool pool(planOf(threads, 64, 16));
    std::vector<std::size_t> used;
    EXPECT_THROW(forEachInOrder<int>(
                     pool, 500,
                     [](std::size_t i) {
                       if (i == 321 || i == 400) throw std::runtime_error("gone");
                       return static_cast<int>(i);
                     },
                     [&](std::size_t i, int) {
                       used.push_back(i);
                       return true;
                     }),
                 std::runtime_error);
    ASSERT_EQ(used.size(), 321u);
    EXPECT_EQ(used.back(), 320u);
  }
}

// The run ends while a thread has item 60 under way, the rest of its piece
// not begun: the end waits for 60 and begins no other item.
TEST(InOrderPool, AStopWaitsForTheWorkUnderWayAndBeginsNoMore) {
  Gate held60, stopping;
  const ScopedPoolSeam seam([&](PoolStep step, std::size_t item) {
    if (step == PoolStep::kClaimed && item == 60) {
      held60.open();
      stopping.wait();
    }
    if (step == PoolStep::kStopping) stopping.open();
  });
  InOrderPool pool(planOf(2, 64, 4));
  std::atomic<bool> ended{false};
  std::atomic<bool> done60{false};
  std::mutex lock;
  std::set<std::size_t> begun;
  pool.begin([&](std::size_t item) {
    EXPECT_FALSE(ended.load()) << item;
    {
      const std::lock_guard held(lock);
      begun.insert(item);
    }
    if (item == 60) done60 = true;
  });
  pool.queue(0, 64);
  pool.wake();
  held60.wait();
  pool.end();
  ended = true;
  EXPECT_TRUE(stopping.isOpen());
  EXPECT_TRUE(done60.load());
  const std::lock_guard held(lock);
  for (const std::size_t item : {61u, 62u, 63u}) EXPECT_EQ(begun.count(item), 0u) << item;
}

// A use that throws ends the run too, while a thread has a later item
// under way: the exception is passed on once that work has ended, and no
// work of the run is begun after it.
TEST(InOrderPool, AFailedUseEndsTheRunOnceTheWorkUnderWayHasEnded) {
  Gate held, stopping;
  std::atomic<bool> holding{false};
  const std::thread::id caller = std::this_thread::get_id();
  const ScopedPoolSeam seam([&](PoolStep step, std::size_t item) {
    if (step == PoolStep::kStopping) stopping.open();
    if (step != PoolStep::kClaimed || item < 48) return;
    if (std::this_thread::get_id() == caller) {
      // The caller works ahead only once a thread holds an item.
      held.wait();
    } else if (!holding.exchange(true)) {
      held.open();
      stopping.wait();
    }
  });
  InOrderPool pool(planOf(4, 64, 8));
  std::atomic<bool> returned{false};
  std::atomic<std::size_t> afterwards{0};
  EXPECT_THROW(forEachInOrder<int>(
                   pool, 100000,
                   [&](std::size_t) {
                     if (returned) ++afterwards;
                     return 0;
                   },
                   [&](std::size_t i, int) {
                     if (i == 0) held.wait();
                     if (i == 40) throw std::runtime_error("full");
                     return true;
                   }),
               std::runtime_error);
  returned = true;
  EXPECT_TRUE(stopping.isOpen());
  // The next run on the same threads sees nothing of the last one.
  std::size_t used = 0;
  EXPECT_TRUE(forEachInOrder<int>(
      pool, 300, [](std::size_t i) { return static_cast<int>(i); },
      [&](std::size_t i, int value) {
        EXPECT_EQ(static_cast<std::size_t>(value), i);
        ++used;
        return true;
      }));
  EXPECT_EQ(used, 300u);
  EXPECT_EQ(afterwards.load(), 0u);
}

TEST(InOrderPool, AThreadTheSystemRefusesLeavesFewerThreadsOrNone) {
  for (const unsigned given : {0u, 1u, 3u}) {
    for (const bool ownTables : {false, true}) {
      SCOPED_TRACE(std::to_string(given) + " threads given" + (ownTables ? ", own tables" : ""));
      const ScopedPoolSeam seam([&](PoolStep step, std::size_t item) {
        if (step == PoolStep::kStarting && item >= given)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
      PoolPlan plan = planOf(4, 32, 4);
      plan.ownTables = ownTables;
      InOrderPool pool(plan);
      EXPECT_EQ(pool.threads(), given);
      std::mutex lock;
      std::set<std::thread::id> by;
      std::size_t used = 0;
      EXPECT_TRUE(forEachInOrder<std::size_t>(
          pool, 1000,
          [&](std::size_t i) {
            const std::lock_guard held(lock);
            by.insert(std::this_thread::get_id());
            return i;
          },
          [&](std::size_t i, std::size_t value) {
            EXPECT_EQ(value, i);
            EXPECT_EQ(i, used);
            ++used;
            return true;
          }));
      EXPECT_EQ(used, 1000u);
      if (given == 0) {
        EXPECT_EQ(by, std::set<std::thread::id>{std::this_thread::get_id()});
      }
    }
  }
}

}  // namespace
}  // namespace tw::os
