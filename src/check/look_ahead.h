// Looks at the pictures of the listing ahead of the run's loop, on a few
// threads: each look opens a picture as the probe would, reads its first
// ten bytes and closes it, and acts on nothing. The loop, on its own
// thread, takes the entries in the listing's order and decides for each
// whether its look can stand in for the probe; every action stays its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder.h"

namespace tw {

class LookAhead {
 public:
  // `threads` threads that look through `folder` (which must outlive the
  // pool), for at most `window` items at once. nullptr when they cannot be
  // started (no memory, no threads): the run then probes alone. The threads
  // take no signal, and on systems that have it each works on a table of
  // descriptors of its own, a copy of the process's at the start: start it
  // while no picture is open.
  static std::unique_ptr<LookAhead> start(const Folder& folder, unsigned threads, std::size_t window);
  ~LookAhead();
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  std::size_t window() const { return slots_.size(); }

  // Queues a look at `target` for `item`. Items are numbered from 0 in the
  // listing's order; each is queued at most once, less than window() after
  // the oldest one not yet taken. Nothing is allocated.
  void queue(std::size_t item, std::string& target);
  // Wakes the threads for what was queued since: one wake-up for many.
  void wake();
  // The look of a queued `item`, when it went well and was begun after the
  // last change(); a look not begun yet is withdrawn (nullopt), one under
  // way is waited for. Frees the item's place in the window.
  std::optional<PictureLook> take(std::size_t item);
  // The folder may have changed: no look begun until now is used.
  void change();
  // Waits until every look queued has been taken by a thread and is done
  // (for tests, which need the looks of later entries before the actions
  // of earlier ones).
  void waitUntilLooked();

 private:
  enum class State { kFree, kQueued, kUnderWay, kDone };
  struct Slot {
    State state = State::kFree;
    std::size_t item = 0;
    std::string target;
    std::uint64_t generation = 0;  // of the folder when the look began
    std::optional<PictureLook> look;
  };

  LookAhead(const Folder& folder, std::size_t window);
  void work();

  const Folder& folder_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable workReady_;  // for the threads: something queued, or the end
  std::condition_variable lookDone_;   // for the loop: a look it waits for is in
  std::uint64_t generation_ = 0;
  std::size_t queuedUpTo_ = 0;  // one past the last item queued
  std::size_t nextLook_ = 0;    // the next item the threads consider
  std::size_t underWay_ = 0;
  bool loopWaiting_ = false;
  bool quit_ = false;
};

}  // namespace tw
