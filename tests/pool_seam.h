// The in-order pool's seam for a test, and a gate that holds a thread
// between two of its steps until the test opens it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "os/in_order_pool.h"

namespace tw::testing {

// The seam of the pools made while it lives.
class ScopedPoolSeam {
 public:
  explicit ScopedPoolSeam(os::PoolSeam seam) { os::setPoolSeamForTesting(std::move(seam)); }
  ~ScopedPoolSeam() { os::setPoolSeamForTesting({}); }
  ScopedPoolSeam(const ScopedPoolSeam&) = delete;
  ScopedPoolSeam& operator=(const ScopedPoolSeam&) = delete;
};

// Closed until opened; a thread that waits at it goes on once it is open.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard held(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  // Only a fault leaves a gate closed for long: it fails the test then,
  // and the thread goes on rather than hang it.
  void wait() {
    std::unique_lock held(lock_);
    if (!opened_.wait_for(held, std::chrono::seconds(20), [this] { return open_; }))
      ADD_FAILURE() << "a gate stayed closed";
  }
  bool isOpen() {
    const std::lock_guard held(lock_);
    return open_;
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace tw::testing
