#include "scan/probe_pool.h"

#include <algorithm>

namespace tw::scan {

ProbePool::ProbePool(unsigned threads) {
  if (threads <= 1) return;
  slots_.resize(std::max<std::size_t>(64, std::size_t{32} * threads));
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ProbePool::~ProbePool() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ProbePool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++threadsWaiting_;
    workReady_.wait(lock, [this] {
      return quit_ || (active_ && !stop_ && next_ < count_ && next_ < consumed_ + slots_.size());
    });
    --threadsWaiting_;
    if (quit_) return;
    const std::size_t item = next_++;
    ++underWay_;
    lock.unlock();
    Result<Probe> result = (*probeOf_)(item);
    lock.lock();
    Slot& slot = slots_[item % slots_.size()];
    slot.result = result;
    slot.ready = true;
    --underWay_;
    if (callerWaiting_) resultReady_.notify_one();
  }
}

bool ProbePool::run(std::size_t count, const ProbeOf& probeOf, const Consume& consume) {
  if (threads_.empty()) {
    for (std::size_t item = 0; item < count; ++item) {
      Result<Probe> result = probeOf(item);
      if (!consume(item, result)) return false;
    }
    return true;
  }
  std::unique_lock lock(mutex_);
  count_ = count;
  next_ = 0;
  consumed_ = 0;
  stop_ = false;
  probeOf_ = &probeOf;
  active_ = true;
  workReady_.notify_all();
  bool completed = true;
  for (std::size_t item = 0; item < count; ++item) {
    Slot& slot = slots_[item % slots_.size()];
    callerWaiting_ = true;
    resultReady_.wait(lock, [&] { return slot.ready; });
    callerWaiting_ = false;
    Result<Probe> result = slot.result;
    slot.ready = false;
    consumed_ = item + 1;
    // A thread may wait for the window to move on.
    if (threadsWaiting_ > 0) workReady_.notify_one();
    lock.unlock();
    const bool goOn = consume(item, result);
    lock.lock();
    if (!goOn) {
      completed = false;
      break;
    }
  }
  // No probe of this run may still be under way when the caller goes on:
  // the items it probes belong to the caller.
  stop_ = true;
  callerWaiting_ = true;
  resultReady_.wait(lock, [this] { return underWay_ == 0; });
  callerWaiting_ = false;
  for (Slot& slot : slots_) slot.ready = false;
  active_ = false;
  probeOf_ = nullptr;
  return completed;
}

}  // namespace tw::scan
