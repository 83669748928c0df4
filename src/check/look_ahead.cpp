#include "check/look_ahead.h"

#include <new>
#include <system_error>
#include <utility>

#include "os/real_folder.h"
#include "os/signals.h"

namespace tw {

LookAhead::LookAhead(const Folder& folder, std::size_t window) : folder_(folder), slots_(window) {
  // A target name is short: its room is taken now, so that queuing it later
  // only moves it.
  for (Slot& slot : slots_) slot.target.reserve(64);
}

std::unique_ptr<LookAhead> LookAhead::start(const Folder& folder, unsigned threads, std::size_t window) {
  std::unique_ptr<LookAhead> pool;
  try {
    pool.reset(new LookAhead(folder, window));
    pool->threads_.reserve(threads);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  bool started = true;
  try {
    for (unsigned i = 0; i < threads; ++i) {
      pool->threads_.push_back(os::startQuietThread([looks = pool.get()] {
        // Its opens and closes then do not wait for the lock of a table
        // shared with the loop's; the folder's descriptor is open already,
        // so the copy holds it.
        useOwnDescriptorTable();
        looks->work();
      }));
    }
  } catch (const std::system_error&) {
    started = false;
  } catch (const std::bad_alloc&) {
    started = false;
  }
  // The pool's end stops and joins the threads that did start.
  if (!started) return nullptr;
  return pool;
}

LookAhead::~LookAhead() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void LookAhead::queue(std::size_t item, std::string& target) {
  const std::lock_guard lock(mutex_);
  Slot& slot = slots_[item % slots_.size()];
  slot.state = State::kQueued;
  slot.item = item;
  slot.target.swap(target);
  slot.look.reset();
  queuedUpTo_ = item + 1;
}

void LookAhead::wake() { workReady_.notify_all(); }

std::optional<PictureLook> LookAhead::take(std::size_t item) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[item % slots_.size()];
  if (slot.item != item) return std::nullopt;
  if (slot.state == State::kUnderWay) {
    loopWaiting_ = true;
    lookDone_.wait(lock, [&] { return slot.state == State::kDone; });
    loopWaiting_ = false;
  }
  std::optional<PictureLook> look;
  if (slot.state == State::kDone && slot.generation == generation_) look = slot.look;
  slot.state = State::kFree;
  return look;
}

void LookAhead::change() {
  const std::lock_guard lock(mutex_);
  ++generation_;
}

void LookAhead::waitUntilLooked() {
  std::unique_lock lock(mutex_);
  loopWaiting_ = true;
  lookDone_.wait(lock, [&] { return nextLook_ >= queuedUpTo_ && underWay_ == 0; });
  loopWaiting_ = false;
}

void LookAhead::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return quit_ || nextLook_ < queuedUpTo_; });
    if (quit_) return;
    // An item the loop withdrew, or that was never queued, is passed over;
    // one queued in its place a window later is met again further on.
    const std::size_t item = nextLook_++;
    Slot& slot = slots_[item % slots_.size()];
    if (slot.state != State::kQueued || slot.item != item) {
      if (loopWaiting_) lookDone_.notify_all();
      continue;
    }
    slot.state = State::kUnderWay;
    // Read before the look opens anything: a change of the folder after
    // this makes the look stale, whatever it found.
    slot.generation = generation_;
    ++underWay_;
    lock.unlock();
    std::optional<PictureLook> look = folder_.look(slot.target);
    lock.lock();
    slot.look = look;
    slot.state = State::kDone;
    --underWay_;
    if (loopWaiting_) lookDone_.notify_all();
  }
}

}  // namespace tw
