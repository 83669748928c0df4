#include "scan/probe_pool.h"

#include <algorithm>

#include "os/signals.h"

namespace tw::scan {

ProbePool::ProbePool(unsigned threads) : wanted_(threads) {}

void ProbePool::start(std::size_t threads, bool own) {
  std::vector<std::thread>& started = own ? own_ : shared_;
  started.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    started.push_back(os::startQuietThread([this, own] {
      // Its opens and closes then do not wait for the other threads'; the
      // run's folders are open already, so the copy holds them.
      if (own) useOwnDescriptorTable();
      work(own);
    }));
  }
}

ProbePool::~ProbePool() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  workReady_.notify_all();
  // Threads of a run's own are left only where a Consume threw.
  for (std::thread& thread : own_) thread.join();
  for (std::thread& thread : shared_) thread.join();
}

void ProbePool::probePiece(std::unique_lock<std::mutex>& lock) {
  const std::size_t first = next_;
  const std::size_t taken = std::min({piece_, count_ - first, consumed_ + slots_.size() - first});
  next_ += taken;
  ++underWay_;
  const ProbeOf& probeOf = *probeOf_;
  lock.unlock();
  Result<Probe> results[kMostPiece];
  for (std::size_t i = 0; i < taken; ++i) results[i] = probeOf(first + i);
  lock.lock();
  for (std::size_t i = 0; i < taken; ++i) {
    Slot& slot = slots_[(first + i) % slots_.size()];
    slot.result = results[i];
    slot.ready = true;
  }
  --underWay_;
  if (callerWaiting_) resultReady_.notify_one();
}

void ProbePool::work(bool own) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++threadsWaiting_;
    workReady_.wait(lock, [this, own] {
      return quit_ || (own && ownOver_) ||
             (active_ && ownRun_ == own && !stop_ && next_ < count_ && next_ < consumed_ + slots_.size());
    });
    --threadsWaiting_;
    if (quit_ || (own && ownOver_)) return;
    probePiece(lock);
  }
}

bool ProbePool::run(std::size_t count, const ProbeOf& probeOf, const Consume& consume) {
  // A check of a few files needs no threads.
  if (wanted_ <= 1 || count <= piece_) {
    for (std::size_t item = 0; item < count; ++item) {
      Result<Probe> result = probeOf(item);
      if (!consume(item, result)) return false;
    }
    return true;
  }
  if (slots_.empty()) slots_.resize(std::max<std::size_t>(64, std::size_t{128} * wanted_));
  // The caller probes too, when it would wait: one thread fewer.
#ifdef _WIN32
  // The threads share the handle table however they start.
  const bool own = false;
#else
  const bool own = count >= kOwnTablesFrom;
#endif
  if (!own && shared_.empty()) start(wanted_ - 1, false);
  // Started before any probe of the run, so that their copies hold little
  // more than the folders (a probe's file open meanwhile may be copied too,
  // and stays open in that copy, for reading only, until the run ends).
  if (own) start(wanted_ - 1, true);
  {
    const std::lock_guard lock(mutex_);
    count_ = count;
    next_ = 0;
    consumed_ = 0;
    stop_ = false;
    probeOf_ = &probeOf;
    ownRun_ = own;
    active_ = true;
  }
  workReady_.notify_all();
  std::unique_lock lock(mutex_);
  bool completed = true;
  std::vector<Result<Probe>> ready;
  ready.reserve(slots_.size());
  for (std::size_t item = 0; item < count && completed;) {
    Slot& first = slots_[item % slots_.size()];
    if (!first.ready && next_ < count_ && next_ < consumed_ + slots_.size()) {
      // Rather than wait for the threads, the caller probes a piece itself.
      probePiece(lock);
      continue;
    }
    if (!first.ready) {
      callerWaiting_ = true;
      resultReady_.wait(lock, [&] { return first.ready; });
      callerWaiting_ = false;
    }
    // Every result that is in, in order, is taken at once.
    ready.clear();
    for (std::size_t at = item; at < count && ready.size() < slots_.size(); ++at) {
      Slot& slot = slots_[at % slots_.size()];
      if (!slot.ready) break;
      ready.push_back(slot.result);
      slot.ready = false;
    }
    consumed_ = item + ready.size();
    // Threads may wait for the window to move on.
    if (threadsWaiting_ > 0) workReady_.notify_all();
    lock.unlock();
    for (Result<Probe>& result : ready) {
      if (!consume(item, result)) {
        completed = false;
        break;
      }
      ++item;
    }
    lock.lock();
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
  if (own) {
    ownOver_ = true;
    lock.unlock();
    workReady_.notify_all();
    for (std::thread& thread : own_) thread.join();
    own_.clear();
    lock.lock();
    ownOver_ = false;
  }
  return completed;
}

}  // namespace tw::scan
