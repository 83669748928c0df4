// Work on the items of a list that takes long per item (a look-up on a
// file system that may answer slowly) done on a few threads, while the
// caller takes the results one by one in the list's own order, as if it had
// done the work itself.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "os/signals.h"

namespace tw::command {

struct InOrderPlan {
  unsigned threads = 1;    // threads that do the work; 1: the caller does it alone
  std::size_t chunk = 64;  // items a thread takes at a time
  // Chunks done and not yet taken, per thread, at most: what bounds the
  // memory held for results whatever the length of the list.
  std::size_t aheadPerThread = 8;
};

// Calls use(i, work(i)) for every i in [0, count), in the order of i, on
// the calling thread. work(i) runs on the plan's threads (or, with one
// thread, or when no thread can be started, on the calling thread itself);
// it must be safe to call from several threads at once. Every call of work
// has ended when this returns. An exception thrown by work(i) is thrown
// here once every result before i has been used; one thrown by use ends the
// work and is passed on. `Value` is what work returns.
template <typename Value, typename Work, typename Use>
void forEachInOrder(std::size_t count, const InOrderPlan& plan, Work&& work, Use&& use) {
  const std::size_t chunk = std::max<std::size_t>(plan.chunk, 1);
  const std::size_t chunks = (count + chunk - 1) / chunk;
  const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(plan.threads, chunks));
  if (wanted <= 1) {
    for (std::size_t i = 0; i < count; ++i) use(i, work(i));
    return;
  }
  // A ring of chunk slots: chunk c lives in slot c % window until it is used.
  const std::size_t window = std::max<std::size_t>(plan.aheadPerThread, 2) * wanted;
  struct Slot {
    bool done = false;
    std::exception_ptr failure;  // thrown by work(failedAt)
    std::size_t failedAt = 0;
  };
  std::vector<Value> values(window * chunk);
  std::vector<Slot> slots(window);
  std::mutex lock;
  std::condition_variable doneOne;   // the caller waits for the chunk it needs
  std::condition_variable roomFree;  // the threads wait for a slot to fill
  std::size_t claimed = 0;           // chunks handed to a thread
  std::size_t used = 0;              // chunks the caller has used
  bool stop = false;

  const auto worker = [&] {
    for (;;) {
      std::size_t c;
      {
        std::unique_lock held(lock);
        roomFree.wait(held, [&] { return stop || claimed == chunks || claimed < used + window; });
        if (stop || claimed == chunks) return;
        c = claimed++;
      }
      Slot& slot = slots[c % window];
      Value* const out = &values[(c % window) * chunk];
      const std::size_t first = c * chunk, last = std::min(count, first + chunk);
      std::size_t i = first;
      try {
        for (; i < last; ++i) out[i - first] = work(i);
      } catch (...) {
        slot.failure = std::current_exception();
        slot.failedAt = i;
      }
      {
        const std::lock_guard held(lock);
        slot.done = true;
      }
      doneOne.notify_one();
    }
  };

  std::vector<std::thread> threads;
  // Every thread is told to stop and joined, however the caller leaves.
  struct Joiner {
    std::vector<std::thread>& threads;
    std::mutex& lock;
    bool& stop;
    std::condition_variable& roomFree;
    ~Joiner() {
      {
        const std::lock_guard held(lock);
        stop = true;
      }
      roomFree.notify_all();
      for (std::thread& thread : threads) thread.join();
    }
  } joiner{threads, lock, stop, roomFree};
  threads.reserve(wanted);
  for (unsigned t = 0; t < wanted; ++t) {
    try {
      threads.push_back(os::startQuietThread(worker));
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones started do it all
    }
  }
  if (threads.empty()) {
    for (std::size_t i = 0; i < count; ++i) use(i, work(i));
    return;
  }
  for (std::size_t c = 0; c < chunks; ++c) {
    Slot& slot = slots[c % window];
    {
      std::unique_lock held(lock);
      doneOne.wait(held, [&] { return slot.done; });
    }
    Value* const in = &values[(c % window) * chunk];
    const std::size_t first = c * chunk;
    const std::size_t last = slot.failure ? slot.failedAt : std::min(count, first + chunk);
    for (std::size_t i = first; i < last; ++i) use(i, std::move(in[i - first]));
    if (slot.failure) std::rethrow_exception(slot.failure);
    {
      const std::lock_guard held(lock);
      slot.done = false;
      used = c + 1;
    }
    roomFree.notify_all();
  }
}

}  // namespace tw::command
