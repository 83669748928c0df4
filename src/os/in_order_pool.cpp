#include "os/in_order_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "os/real_folder.h"
#include "os/signals.h"

namespace tw::os {

namespace {

// A moment's pause in a wait that spins (a few dozen cycles).
inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

PoolSeam& seamForNewPools() {
  static PoolSeam seam;
  return seam;
}

}  // namespace

void setPoolSeamForTesting(PoolSeam seam) { seamForNewPools() = std::move(seam); }

InOrderPool::InOrderPool(const PoolPlan& plan)
    : slots_(std::max<std::size_t>(plan.window, 1)),
      piece_(std::clamp<std::size_t>(plan.piece, 1, kMostPiece)),
      ownTables_(plan.ownTables),
      freshTables_(plan.ownTables && plan.freshTables),
      seam_(seamForNewPools()) {
  addThreads(plan.threads);
}

void InOrderPool::addThreads(unsigned count) {
  try {
    threads_.reserve(threads_.size() + count);
    for (unsigned i = 0; i < count; ++i) {
      if (seam_) seam_(PoolStep::kStarting, threads_.size());
      threads_.push_back(startQuietThread([this] { serve(); }));
    }
  } catch (const std::system_error&) {
    // The system gives no more threads: the ones started do it all.
  } catch (const std::bad_alloc&) {
  }
  if (ownTables_ && !freshTables_) {
    // Their copies of the table are made before the caller opens anything
    // more, so that they hold little beyond what the work needs.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_ == threads_.size(); });
  }
}

InOrderPool::~InOrderPool() {
  end();
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void InOrderPool::serve() {
  // Its opens and closes then do not wait for the lock of a table shared
  // with the other threads'; the descriptors the work uses are open
  // already, so the copy holds them.
  if (freshTables_) {
    useFreshDescriptorTable();
  } else if (ownTables_) {
    useOwnDescriptorTable();
  }
  std::unique_lock lock(mutex_);
  ++ready_;
  if (ownTables_ && !freshTables_) changed_.notify_all();
  std::size_t items[kMostPiece];
  for (;;) {
    if (!quit_ && !claimable()) {
      // Work that comes in a steady stream (a folder read while it is
      // probed) comes again within microseconds: a thread looks for it a
      // little while before it sleeps, rather than sleep and be woken for
      // every few items.
      ++idle_;
      lock.unlock();
      // Only for work no other thread has claimed yet, and never behind
      // another thread's hold of the lock: the threads that look do not all
      // queue up for the lock (before the caller's next queue) for one
      // item that one of them takes.
      bool locked = false;
      for (int spin = 0; spin < kSpins; ++spin) {
        if (claimedTo_.load(std::memory_order_relaxed) < queued_.load(std::memory_order_relaxed) &&
            lock.try_lock()) {
          locked = true;
          break;
        }
        pause();
      }
      if (!locked) lock.lock();
      while (!quit_ && !claimable()) {
        sleeping_.fetch_add(1, std::memory_order_relaxed);
        workReady_.wait(lock);
        sleeping_.fetch_sub(1, std::memory_order_relaxed);
      }
      --idle_;
    }
    if (quit_) return;
    const std::size_t count = claim(lock, items, true);
    if (count > 0) {
      workOn(lock, items, count);
    } else if (callerWaiting_) {
      // Only items taken back were left: the caller may wait for that.
      changed_.notify_all();
    }
  }
}

std::size_t InOrderPool::claim(std::unique_lock<std::mutex>& lock, std::size_t* items, bool seamed,
                               std::size_t below) {
  while (next_ < queuedUpTo_ && !is(next_, kQueued)) ++next_;
  claimedTo_.store(next_, std::memory_order_relaxed);
  if (!claimable() || next_ >= below) return 0;
  if (seamed && seam_) {
    const std::size_t first = next_;
    lock.unlock();
    seam_(PoolStep::kAboutToClaim, first);
    lock.lock();
    // Taken back, claimed by another thread or ended meanwhile: the piece
    // the seam saw is not there any more.
    if (!claimable() || next_ != first || !is(first, kQueued)) return 0;
  }
  std::size_t count = 0;
  for (; count < piece_ && next_ < queuedUpTo_ && next_ < below; ++next_) {
    if (!is(next_, kQueued)) continue;
    Slot& slot = slotOf(next_);
    // An item alone ends the piece before it, or is the piece.
    if (slot.alone && count > 0) break;
    slot.tag.store(tagOf(next_, kClaimed));
    items[count++] = next_;
    if (slot.alone) {
      --alone_;
      ++next_;
      break;
    }
  }
  claimedTo_.store(next_, std::memory_order_relaxed);
  if (count > 0) ++underWay_;
  return count;
}

void InOrderPool::workOn(std::unique_lock<std::mutex>& lock, const std::size_t* items, std::size_t count) {
  // The work of a run stays until the run has ended, and the run does not
  // end while a piece is under way.
  const Work& work = work_;
  lock.unlock();
  for (std::size_t i = 0; i < count && !(i > 0 && stopping_.load(std::memory_order_relaxed)); ++i) {
    const std::size_t item = items[i];
    Slot& slot = slotOf(item);
    if (seam_) seam_(PoolStep::kAboutToBegin, item);
    // The caller may have taken it back meanwhile, and its slot may hold a
    // later item by now: the item is begun only if it is still claimed.
    std::uint64_t claimed = tagOf(item, kClaimed);
    if (!slot.tag.compare_exchange_strong(claimed, tagOf(item, kUnderWay))) continue;
    if (seam_) seam_(PoolStep::kClaimed, item);
    try {
      work(item);
    } catch (...) {
      slot.failure = std::current_exception();
    }
    // Handed over at once; the caller is woken only when it waits for this
    // one. Both sides store before they look at the other's word, so that
    // one of them sees the other: the caller its item done, or this thread
    // the caller waiting for it, which it then wakes.
    slot.tag.store(tagOf(item, kDone));
    if (waitingFor_.load() == item) {
      lock.lock();
      changed_.notify_all();
      lock.unlock();
    }
  }
  lock.lock();
  // The rest of a piece passed over in a stop stays claimed: end() frees it.
  --underWay_;
  // A caller that waits for an item was woken when it was done; one that
  // waits for the pieces under way (end, waitUntilSettled) is woken here.
  if (callerWaiting_ && waitingFor_.load() == kNone) changed_.notify_all();
}

void InOrderPool::release(Slot& slot) {
  std::exception_ptr failure = std::exchange(slot.failure, nullptr);
  slot.tag.store(tagOf(0, kFree));
  if (failure) std::rethrow_exception(failure);
}

template <typename Until>
void InOrderPool::waitForCaller(std::unique_lock<std::mutex>& lock, std::size_t item, Until until) {
  callerWaiting_ = true;
  waitingFor_.store(item);
  changed_.wait(lock, until);
  waitingFor_.store(kNone);
  callerWaiting_ = false;
}

void InOrderPool::begin(Work work) {
  const std::lock_guard lock(mutex_);
  work_ = std::move(work);
  next_ = 0;
  queuedUpTo_ = 0;
  queued_.store(0, std::memory_order_relaxed);
  claimedTo_.store(0, std::memory_order_relaxed);
  active_ = true;
}

void InOrderPool::queue(std::size_t first, std::size_t last) {
  const std::lock_guard lock(mutex_);
  for (std::size_t item = first; item < last; ++item) {
    slotOf(item).alone = false;
    slotOf(item).tag.store(tagOf(item, kQueued));
  }
  queuedUpTo_ = std::max(queuedUpTo_, last);
  queued_.store(queuedUpTo_, std::memory_order_relaxed);
}

void InOrderPool::queueAlone(std::size_t first, std::size_t last) {
  const std::lock_guard lock(mutex_);
  for (std::size_t item = first; item < last; ++item) {
    slotOf(item).alone = true;
    slotOf(item).tag.store(tagOf(item, kQueued));
  }
  alone_ += last - first;
  queuedUpTo_ = std::max(queuedUpTo_, last);
  queued_.store(queuedUpTo_, std::memory_order_relaxed);
}

void InOrderPool::wake() { workReady_.notify_all(); }

void InOrderPool::wake(std::size_t items) {
  static_cast<void>(items);
  // None asleep: the threads at work or looking for it take what came.
  if (sleeping_.load(std::memory_order_relaxed) == 0) return;
  // Threads looking for work before they sleep take the pieces queued; a
  // sleeping one is woken only for pieces beyond theirs (threads at work
  // may stay at it a while). A wake-up costs the caller a system call, and
  // a thread woken for nothing goes back to sleep.
  std::size_t toWake = 0;
  std::size_t asleep = 0;
  {
    const std::lock_guard lock(mutex_);
    asleep = sleeping_.load(std::memory_order_relaxed);
    // An item queued alone is a piece by itself: a few folders read ahead
    // wake a thread each.
    const std::size_t unclaimed = queuedUpTo_ - std::min(next_, queuedUpTo_);
    const std::size_t alone = std::min(alone_, unclaimed);
    const std::size_t pieces = (unclaimed - alone + piece_ - 1) / piece_ + alone;
    const std::size_t looking = idle_ - asleep;
    if (pieces > looking) toWake = std::min(pieces - looking, asleep);
  }
  if (toWake == 0) return;
  // Many at once in one system call.
  if (toWake > 1 && toWake * 2 >= asleep) {
    workReady_.notify_all();
    return;
  }
  for (std::size_t i = 0; i < toWake; ++i) workReady_.notify_one();
}

InOrderPool::Taken InOrderPool::take(std::size_t item) {
  Slot& slot = slotOf(item);
  // Done already: nothing to wait for, and no thread touches it any more.
  if (slot.tag.load() == tagOf(item, kDone)) {
    release(slot);
    return Taken::kDone;
  }
  std::unique_lock lock(mutex_);
  std::uint64_t tag = slot.tag.load();
  if (itemOf(tag) != item || stateOf(tag) == kFree) return Taken::kTakenBack;
  // Queued, or claimed in a piece and not begun: the thread that claimed
  // it passes over it.
  const bool notBegun = stateOf(tag) == kQueued || stateOf(tag) == kClaimed;
  if (notBegun && slot.tag.compare_exchange_strong(tag, tagOf(0, kFree))) {
    if (slot.alone && stateOf(tag) == kQueued) --alone_;
    if (seam_) {
      lock.unlock();
      seam_(PoolStep::kTakenBack, item);
    }
    return Taken::kTakenBack;
  }
  if (!is(item, kDone)) {
    if (seam_) {
      lock.unlock();
      seam_(PoolStep::kWaiting, item);
      lock.lock();
    }
    waitForCaller(lock, item, [&] { return is(item, kDone); });
  }
  release(slot);
  return Taken::kDone;
}

std::size_t InOrderPool::collect(std::size_t first, std::size_t last) {
  // Under way on a thread, and most often nearly done (a folder read
  // ahead, the end of a piece): the caller looks again for a while before
  // it takes the lock and sleeps, as being woken takes longer than that.
  if (!seam_)
    for (int spin = 0; spin < kSpins && is(first, kUnderWay); ++spin) pause();
  // Done: no thread touches it any more, and only the caller queues.
  if (!is(first, kDone)) {
    std::unique_lock lock(mutex_);
    std::size_t items[kMostPiece];
    while (!is(first, kDone)) {
      // Rather than wait for the threads, the caller works on a piece itself.
      if (const std::size_t count = claim(lock, items, false, last); count > 0) {
        workOn(lock, items, count);
        continue;
      }
      if (seam_) {
        lock.unlock();
        seam_(PoolStep::kWaiting, first);
        lock.lock();
      }
      waitForCaller(lock, first, [&] { return is(first, kDone); });
    }
  }
  release(slotOf(first));
  std::size_t taken = 1;
  for (std::size_t item = first + 1; item < last && taken < slots_.size(); ++item, ++taken) {
    Slot& next = slotOf(item);
    if (!is(item, kDone) || next.failure) break;
    next.tag.store(tagOf(0, kFree));
  }
  return taken;
}

std::size_t InOrderPool::takeDone(std::size_t first, std::size_t last) {
  std::size_t taken = 0;
  for (std::size_t item = first; item < last && taken < slots_.size(); ++item, ++taken) {
    Slot& slot = slotOf(item);
    // Done: no thread touches it any more, and only the caller queues.
    if (!is(item, kDone)) break;
    if (slot.failure) {
      if (taken == 0) release(slot);
      break;
    }
    slot.tag.store(tagOf(0, kFree));
  }
  return taken;
}

void InOrderPool::waitUntilSettled() {
  std::unique_lock lock(mutex_);
  if (threads_.empty()) return;
  waitForCaller(lock, kNone, [this] {
    if (underWay_ > 0) return false;
    for (std::size_t item = next_; item < queuedUpTo_; ++item)
      if (is(item, kQueued)) return false;
    return true;
  });
}

void InOrderPool::end() {
  std::unique_lock lock(mutex_);
  if (!active_) return;
  stopping_ = true;
  if (underWay_ > 0) {
    if (seam_) {
      const std::size_t pieces = underWay_;
      lock.unlock();
      seam_(PoolStep::kStopping, pieces);
      lock.lock();
    }
    waitForCaller(lock, kNone, [this] { return underWay_ == 0; });
  }
  for (Slot& slot : slots_) {
    slot.tag.store(tagOf(0, kFree));
    slot.failure = nullptr;
  }
  next_ = 0;
  queuedUpTo_ = 0;
  queued_.store(0, std::memory_order_relaxed);
  claimedTo_.store(0, std::memory_order_relaxed);
  alone_ = 0;
  active_ = false;
  stopping_ = false;
  work_ = nullptr;
}

}  // namespace tw::os
