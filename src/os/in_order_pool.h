// Work on the items of a list on a few threads while one thread, the
// caller, takes the results in the list's order, as if it had done the work
// itself: DIR's look-ups, the looks ahead of the classic run, the probes of
// the extended check.
//
// The caller queues items (numbered from 0 within a run) at most a window
// ahead of the oldest one it has not taken; the threads claim queued items
// in the order of their numbers, a piece of several at a time under one
// lock, and work on them without it, handing each over as soon as it is
// done; the caller takes them one by one in that order. An item the caller
// takes before a thread has begun it, claimed in a piece or not, is either
// taken back (take: the caller then does what it needs itself) or worked
// on by the caller (collect). One caller per pool: every call but the
// constructor's comes from the same thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tw::os {

struct PoolPlan {
  unsigned threads = 0;       // threads to start, the caller not counted
  std::size_t window = 64;    // items queued and not yet taken, at most
  std::size_t piece = 1;      // queued items a thread claims at once (at most 64)
  bool ownTables = false;     // each thread on a table of descriptors of its own
  // With ownTables: each table holds none of the process's descriptors but
  // the standard streams (useFreshDescriptorTable), and the work fetches the
  // folders it needs itself (RealFolder::forThisThread), also ones opened
  // after the pool started. The threads start without waiting for them.
  bool freshTables = false;
};

// Where a pool's threads and its caller are, for the tests' seam.
enum class PoolStep {
  kStarting,      // the constructor is about to start thread number `item`
                  // (the seam may throw std::system_error, as a refusal)
  kAboutToClaim,  // a thread is about to claim the piece that begins with `item`
  kAboutToBegin,  // a thread is about to begin `item` of the piece it claimed,
                  // which the caller may still take back
  kClaimed,       // a thread has `item` for its own and not yet begun its work:
                  // the caller waits for it from now on
  kWaiting,       // the caller is about to wait for `item`, under way on a thread
  kTakenBack,     // the caller has taken back `item`, which no thread had begun
  kStopping,      // the run ends and the caller is about to wait for the
                  // `item` pieces still under way
};
using PoolSeam = std::function<void(PoolStep step, std::size_t item)>;

// Every pool made from now on runs `seam` at each of its steps, outside its
// lock (on the thread that takes the step); the seam may block, to hold a
// thread or the caller between two steps. Empty (the default) runs nothing.
// Not for use while a pool is being made.
void setPoolSeamForTesting(PoolSeam seam);

class InOrderPool {
 public:
  static constexpr std::size_t kMostPiece = 64;
  using Work = std::function<void(std::size_t item)>;

  // Starts the plan's threads, each taking no signal (startQuietThread) and,
  // with ownTables, on a copy of the process's table of descriptors made
  // before this returns (where the system has such a thing), so that every
  // descriptor its work uses must be open by then. Where the system gives
  // fewer threads (or none), the pool works with those it gave: nothing is
  // thrown, threads() tells.
  explicit InOrderPool(const PoolPlan& plan);
  // Ends the run under way (end()) and the threads.
  ~InOrderPool();
  InOrderPool(const InOrderPool&) = delete;
  InOrderPool& operator=(const InOrderPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  // Starts `count` threads more, as the constructor starts them, also
  // while a run is under way; where the system gives fewer, the pool works
  // with those.
  void addThreads(unsigned count);
  std::size_t window() const { return slots_.size(); }

  // Begins a run: `work(item)` is called for each item queued, on a thread
  // or on the caller, at most once, safe to call on several threads at once.
  // An exception it throws is kept for the item and thrown when the item is
  // taken. REQUIRES: no run under way.
  void begin(Work work);
  // Queues the items [first, last); a thread is woken only by wake(), once
  // for many items. REQUIRES: a run under way; each item queued once in it,
  // and less than window() after the oldest queued item not yet taken.
  void queue(std::size_t first, std::size_t last);
  // As queue, each item claimed in a piece of its own: an item that is a
  // large work by itself, which a piece must not put behind others.
  void queueAlone(std::size_t first, std::size_t last);
  void wake();
  // Wakes as many sleeping threads as the pieces queued and not claimed
  // need beyond the threads awake: a few items do not wake every thread.
  void wake(std::size_t items);

  enum class Taken { kDone, kTakenBack };
  // Takes `item`: kDone once its work has ended (waiting while it is under
  // way; the exception its work threw is thrown here); kTakenBack when no
  // thread had begun it (also one that claimed it in a piece), or it was
  // never queued: it will not be worked on.
  // REQUIRES: items taken in the order of their numbers.
  Taken take(std::size_t item);
  // Takes `first`, once its work has ended, and every item after it (below
  // `last`) that is done too; rather than wait for a thread, the caller
  // works on the next piece not claimed yet itself, of items below `last`. Returns how many were
  // taken, at least 1; the exception of `first`'s work is thrown here, and
  // an item whose work threw is never taken along behind others.
  // REQUIRES: `first` queued in this run and not yet taken.
  std::size_t collect(std::size_t first, std::size_t last);
  // Takes `first` and every item after it (below `last`) that is done
  // already, without waiting and without working on any: how many, maybe
  // 0. The exception of `first`'s work is thrown here; an item whose work
  // threw is never taken along behind others.
  // REQUIRES: `first` queued in this run and not yet taken, or first == last.
  std::size_t takeDone(std::size_t first, std::size_t last);
  // Waits until no item queued is waiting for a thread or under way (for
  // tests, which need every work done before the caller goes on). Returns
  // at once where the pool has no thread.
  void waitUntilSettled();
  // Ends the run: no item is begun from now on (the rest of a piece under
  // way is passed over), and every work under way has ended when this
  // returns. Nothing happens without a run under way.
  void end();

  // A run from its begin to its end, however the caller leaves it.
  class Run {
   public:
    Run(InOrderPool& pool, Work work) : pool_(pool) { pool_.begin(std::move(work)); }
    ~Run() { pool_.end(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

   private:
    InOrderPool& pool_;
  };

 private:
  // A slot's item and state in one word, so that a thread can begin an item
  // of its piece, and hand it over done, without the lock, and can never
  // mistake the slot's next item for it.
  enum State : std::uint64_t { kFree, kQueued, kClaimed, kUnderWay, kDone };
  static constexpr unsigned kStateBits = 3;
  static constexpr std::uint64_t tagOf(std::size_t item, State state) {
    return (std::uint64_t{item} << kStateBits) | state;
  }
  static constexpr State stateOf(std::uint64_t tag) { return static_cast<State>(tag & ((1u << kStateBits) - 1)); }
  static constexpr std::size_t itemOf(std::uint64_t tag) { return static_cast<std::size_t>(tag >> kStateBits); }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Slot {
    // Changed under the lock, but for a claimed item begun and an item
    // under way done, by the thread that claimed it.
    std::atomic<std::uint64_t> tag = tagOf(0, kFree);
    std::exception_ptr failure;  // written before the item is done
    bool alone = false;          // claimed in a piece of its own (set when queued)
  };

  Slot& slotOf(std::size_t item) { return slots_[item % slots_.size()]; }
  bool is(std::size_t item, State state) { return slotOf(item).tag.load() == tagOf(item, state); }
  bool claimable() const { return active_ && !stopping_ && next_ < queuedUpTo_; }
  void serve();
  // Claims the next piece into `items`; 0 when none (any more). `seamed`:
  // a thread's claim, which the seam sees first. REQUIRES: `lock` held.
  // Only items below `below`.
  std::size_t claim(std::unique_lock<std::mutex>& lock, std::size_t* items, bool seamed,
                    std::size_t below = kNone);
  // Works on a claimed piece without the lock, each item begun unless the
  // caller took it back, and handed over as soon as it is done.
  void workOn(std::unique_lock<std::mutex>& lock, const std::size_t* items, std::size_t count);
  // Frees the slot of an item done; throws what its work threw.
  void release(Slot& slot);
  // Waits until `item` is done (kNone: until `until` holds, which only the
  // end of a piece or a thread's start changes). REQUIRES: `lock` held.
  template <typename Until>
  void waitForCaller(std::unique_lock<std::mutex>& lock, std::size_t item, Until until);

  std::vector<Slot> slots_;
  const std::size_t piece_;
  const bool ownTables_;
  const bool freshTables_;
  const PoolSeam seam_;
  Work work_;
  std::mutex mutex_;
  std::condition_variable workReady_;  // for the threads: items queued, or the end
  std::condition_variable changed_;    // for the caller: an item or a piece done, or a thread ready
  std::size_t next_ = 0;               // the next item a claim looks at
  std::size_t queuedUpTo_ = 0;         // one past the last item queued
  std::size_t alone_ = 0;              // of them queued alone and not yet claimed
  // queuedUpTo_, for a thread that looks for work without the lock.
  std::atomic<std::size_t> queued_ = 0;
  // next_, for the same threads: below queued_, work waits to be claimed.
  std::atomic<std::size_t> claimedTo_ = 0;
  // How long a thread looks for work before it sleeps: about 20 us.
  static constexpr int kSpins = 2000;
  std::size_t underWay_ = 0;           // pieces claimed and not yet done
  unsigned ready_ = 0;                 // threads that have begun serving
  std::size_t idle_ = 0;               // threads without work, looking for it or asleep
  // Of them waiting on workReady_ (changed under the lock; read without
  // it by a caller that wakes none when none sleeps).
  std::atomic<std::size_t> sleeping_ = 0;
  bool active_ = false;
  std::atomic<bool> stopping_ = false;  // also read by a piece under way, without the lock
  bool callerWaiting_ = false;
  // The item the caller waits for, read by a thread that has done one
  // without the lock: kNone when it waits for none.
  std::atomic<std::size_t> waitingFor_ = kNone;
  bool quit_ = false;
  std::vector<std::thread> threads_;  // last: started once everything else is made
};

// Calls use(i, value) for every i in [0, count), in the order of i, on the
// calling thread, with the value work(i) returned (on the pool's threads or
// on the caller, which works rather than waits). Stops when `use` returns
// false: false then. An exception thrown by work(i) is thrown here once
// every value before i has been used; one thrown by use ends the run and is
// passed on. However it ends, no work of it is under way when it returns.
// At most twice the pool's window of values is held whatever `count`.
// REQUIRES: no run under way on `pool`.
template <typename Value, typename Work, typename Use>
bool forEachInOrder(InOrderPool& pool, std::size_t count, Work&& work, Use&& use) {
  const std::size_t window = pool.window();
  // Items i and i + 2 * window never share a value: at most a window is
  // queued beyond the items taken, and at most a window is taken at once.
  const std::size_t ring = std::min(count, 2 * window);
  std::vector<Value> values(ring);
  const InOrderPool::Run run(pool, [&](std::size_t item) { values[item % ring] = work(item); });
  std::size_t taken = 0, queued = 0;
  // Topped up by halves: one wake-up of the threads for many items.
  const auto topUp = [&] {
    if (queued == count || queued - taken > window / 2) return;
    const std::size_t upTo = std::min(count, taken + window);
    pool.queue(queued, upTo);
    pool.wake();
    queued = upTo;
  };
  while (taken < count) {
    topUp();
    const std::size_t first = taken;
    taken += pool.collect(first, queued);
    // The threads go on while the caller uses what it took.
    topUp();
    for (std::size_t item = first; item < taken; ++item)
      if (!use(item, values[item % ring])) return false;
  }
  return true;
}

}  // namespace tw::os
