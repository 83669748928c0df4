#include "os/in_order_pool.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "os/real_folder.h"
#include "os/signals.h"

namespace tw::os {

namespace {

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
      seam_(seamForNewPools()) {
  try {
    threads_.reserve(plan.threads);
    for (unsigned i = 0; i < plan.threads; ++i) {
      if (seam_) seam_(PoolStep::kStarting, i);
      threads_.push_back(startQuietThread([this] { serve(); }));
    }
  } catch (const std::system_error&) {
    // The system gives no more threads: the ones started do it all.
  } catch (const std::bad_alloc&) {
  }
  if (ownTables_) {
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
  if (ownTables_) useOwnDescriptorTable();
  std::unique_lock lock(mutex_);
  ++ready_;
  if (ownTables_) changed_.notify_all();
  std::size_t items[kMostPiece];
  for (;;) {
    workReady_.wait(lock, [this] { return quit_ || claimable(); });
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

std::size_t InOrderPool::claim(std::unique_lock<std::mutex>& lock, std::size_t* items, bool seamed) {
  while (next_ < queuedUpTo_ && !isQueued(next_)) ++next_;
  if (!claimable()) return 0;
  if (seamed && seam_) {
    const std::size_t first = next_;
    lock.unlock();
    seam_(PoolStep::kAboutToClaim, first);
    lock.lock();
    // Taken back, claimed by another thread or ended meanwhile: the piece
    // the seam saw is not there any more.
    if (!claimable() || next_ != first || !isQueued(first)) return 0;
  }
  std::size_t count = 0;
  for (; count < piece_ && next_ < queuedUpTo_; ++next_) {
    Slot& slot = slotOf(next_);
    if (slot.item != next_ || slot.state != State::kQueued) continue;
    slot.state = State::kUnderWay;
    items[count++] = next_;
  }
  if (count > 0) ++underWay_;
  return count;
}

void InOrderPool::workOn(std::unique_lock<std::mutex>& lock, const std::size_t* items, std::size_t count) {
  // The work of a run stays until the run has ended, and the run does not
  // end while a piece is under way.
  const Work& work = work_;
  lock.unlock();
  std::exception_ptr failures[kMostPiece];
  for (std::size_t i = 0; i < count && !(i > 0 && stopping_.load(std::memory_order_relaxed)); ++i) {
    if (seam_) seam_(PoolStep::kClaimed, items[i]);
    try {
      work(items[i]);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  }
  lock.lock();
  for (std::size_t i = 0; i < count; ++i) {
    Slot& slot = slotOf(items[i]);
    slot.state = State::kDone;
    slot.failure = std::move(failures[i]);
  }
  --underWay_;
  if (callerWaiting_) changed_.notify_all();
}

void InOrderPool::release(Slot& slot) {
  slot.state = State::kFree;
  if (slot.failure) std::rethrow_exception(std::exchange(slot.failure, nullptr));
}

template <typename Until>
void InOrderPool::waitForCaller(std::unique_lock<std::mutex>& lock, Until until) {
  callerWaiting_ = true;
  changed_.wait(lock, until);
  callerWaiting_ = false;
}

void InOrderPool::begin(Work work) {
  const std::lock_guard lock(mutex_);
  work_ = std::move(work);
  next_ = 0;
  queuedUpTo_ = 0;
  active_ = true;
}

void InOrderPool::queue(std::size_t first, std::size_t last) {
  const std::lock_guard lock(mutex_);
  for (std::size_t item = first; item < last; ++item) {
    Slot& slot = slotOf(item);
    slot.state = State::kQueued;
    slot.item = item;
  }
  queuedUpTo_ = std::max(queuedUpTo_, last);
}

void InOrderPool::wake() { workReady_.notify_all(); }

InOrderPool::Taken InOrderPool::take(std::size_t item) {
  std::unique_lock lock(mutex_);
  Slot& slot = slotOf(item);
  if (slot.item != item || slot.state == State::kFree) return Taken::kTakenBack;
  if (slot.state == State::kQueued) {
    slot.state = State::kFree;
    if (seam_) {
      lock.unlock();
      seam_(PoolStep::kTakenBack, item);
    }
    return Taken::kTakenBack;
  }
  if (slot.state == State::kUnderWay) {
    if (seam_) {
      lock.unlock();
      seam_(PoolStep::kWaiting, item);
      lock.lock();
    }
    waitForCaller(lock, [&] { return slot.state == State::kDone; });
  }
  release(slot);
  return Taken::kDone;
}

std::size_t InOrderPool::collect(std::size_t first, std::size_t last) {
  std::unique_lock lock(mutex_);
  Slot& slot = slotOf(first);
  std::size_t items[kMostPiece];
  while (slot.state != State::kDone) {
    // Rather than wait for the threads, the caller works on a piece itself.
    if (const std::size_t count = claim(lock, items, false); count > 0) {
      workOn(lock, items, count);
      continue;
    }
    if (seam_) {
      lock.unlock();
      seam_(PoolStep::kWaiting, first);
      lock.lock();
    }
    waitForCaller(lock, [&] { return slot.state == State::kDone; });
  }
  release(slot);
  std::size_t taken = 1;
  for (std::size_t item = first + 1; item < last && taken < slots_.size(); ++item, ++taken) {
    Slot& next = slotOf(item);
    if (next.item != item || next.state != State::kDone || next.failure) break;
    next.state = State::kFree;
  }
  return taken;
}

void InOrderPool::waitUntilSettled() {
  std::unique_lock lock(mutex_);
  if (threads_.empty()) return;
  waitForCaller(lock, [this] {
    if (underWay_ > 0) return false;
    for (std::size_t item = next_; item < queuedUpTo_; ++item)
      if (isQueued(item)) return false;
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
    waitForCaller(lock, [this] { return underWay_ == 0; });
  }
  for (Slot& slot : slots_) {
    slot.state = State::kFree;
    slot.failure = nullptr;
  }
  next_ = 0;
  queuedUpTo_ = 0;
  active_ = false;
  stopping_ = false;
  work_ = nullptr;
}

}  // namespace tw::os
