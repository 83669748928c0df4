#include "scan/probe_pool.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>

namespace tw::scan {

ProbePool::ProbePool(unsigned threads) : wanted_(threads) {}

void ProbePool::start(std::size_t count) {
  if (slots_.empty()) slots_.resize(std::max<std::size_t>(64, std::size_t{128} * wanted_));
  // The caller probes too, when it would wait: one thread fewer, and none
  // that would find no piece of its own.
  const std::size_t threads = std::min<std::size_t>(wanted_ - 1, (count - 1) / piece_);
  threads_.reserve(threads);
#ifndef _WIN32
  // The probing threads take no signal: Ctrl-C and every other signal go to
  // the thread that reports and acts, which holds them back while a rename
  // or delete is half done. The threads start with this mask.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
#endif
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      // Opens and closes on their own table do not wait for the other
      // threads' (the folders of the run are open already, so the copy
      // holds them).
      useOwnDescriptorTable();
      work();
    });
  }
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
}

void ProbePool::finish() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  quit_ = false;
}

ProbePool::~ProbePool() { finish(); }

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

void ProbePool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++threadsWaiting_;
    workReady_.wait(lock, [this] {
      return quit_ || (!stop_ && next_ < count_ && next_ < consumed_ + slots_.size());
    });
    --threadsWaiting_;
    if (quit_) return;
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
  {
    const std::lock_guard lock(mutex_);
    count_ = count;
    next_ = 0;
    consumed_ = 0;
    stop_ = false;
    probeOf_ = &probeOf;
  }
  start(count);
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
  probeOf_ = nullptr;
  lock.unlock();
  finish();
  return completed;
}

}  // namespace tw::scan
