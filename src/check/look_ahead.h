// Looks at the pictures of the listing ahead of the run's loop, on a few
// threads: each look opens a picture as the probe would, reads its first
// ten bytes and closes it, and acts on nothing. The loop, on its own
// thread, takes the entries in the listing's order and decides for each
// whether its look can stand in for the probe; every action stays its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/in_order_pool.h"
#include "platform/picture_looks.h"

namespace tw {

class LookAhead {
 public:
  // `threads` threads that look through `looks` (which must outlive this),
  // for at most `window` items at once. nullptr when none can be started
  // (no memory, no threads): the run then probes alone. The threads take no
  // signal, and on systems that have it each works on a table of
  // descriptors of its own, a copy of the process's made before this
  // returns: start it while no picture is open.
  static std::unique_ptr<LookAhead> start(const PictureLooks& looks, unsigned threads, std::size_t window);
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  std::size_t window() const { return slots_.size(); }

  // Queues a look at `target` for `item`. Items are numbered from 0 in the
  // listing's order; each is queued at most once, less than window() after
  // the oldest one not yet taken. Nothing is allocated. The threads see it
  // at the next wake().
  void queue(std::size_t item, std::string& target);
  // Hands the threads what was queued since, and wakes them: one lock of
  // the pool and one wake-up for many looks.
  void wake();
  // The look of `item`, when it was queued, went well and was begun after
  // the last change(); a look not begun yet is taken back (nullopt), one
  // under way is waited for. Frees the item's place in the window.
  std::optional<PictureLook> take(std::size_t item);
  // The folder may have changed: no look begun until now is used.
  void change() { generation_.fetch_add(1); }
  // Waits until every look queued has been taken by a thread and is done
  // (for tests, which need the looks of later entries before the actions
  // of earlier ones).
  void waitUntilLooked() { pool_.waitUntilSettled(); }

 private:
  struct Slot {
    std::string target;
    std::uint64_t generation = 0;  // of the folder when the look began
    std::optional<PictureLook> look;
  };

  LookAhead(const PictureLooks& looks, unsigned threads, std::size_t window);
  void lookAt(std::size_t item);
  // Hands the pool the items queued and not handed yet.
  void handOver();

  const PictureLooks& looks_;
  std::vector<Slot> slots_;
  std::atomic<std::uint64_t> generation_ = 0;
  // Items queued here and not yet in the pool: [handFrom_, handTo_).
  std::size_t handFrom_ = 0;
  std::size_t handTo_ = 0;
  os::InOrderPool pool_;  // last: its threads end before the slots go
  os::InOrderPool::Run run_;
};

}  // namespace tw
