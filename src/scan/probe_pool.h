// The probes of a folder on a few threads, ahead of the one that reports
// and acts: the results are handed over in the order of the files, and at
// most a window of them waits at a time, so memory stays small however
// large the folder is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "os/real_folder.h"

namespace tw::scan {

class ProbePool {
 public:
  // `threads` probes at once, the calling thread among them; with 1 it
  // probes alone.
  explicit ProbePool(unsigned threads);
  ~ProbePool();
  ProbePool(const ProbePool&) = delete;
  ProbePool& operator=(const ProbePool&) = delete;

  using ProbeOf = std::function<Result<Probe>(std::size_t)>;
  // Takes the result of item i; false stops the run: no later result is
  // handed over, and the probes under way are waited for.
  using Consume = std::function<bool(std::size_t, Result<Probe>&)>;

  // Probes items 0 .. count-1 with `probeOf` (on the pool's threads, at
  // most a window of items ahead of the last one consumed) and hands each result to
  // `consume` on the calling thread, in the order of the items. False when
  // `consume` stopped the run.
  //
  // A run of many items gets threads of its own, each with a table of
  // descriptors of its own (useOwnDescriptorTable), copied when the run
  // starts: every descriptor `probeOf` uses (the items' folders) must be
  // open before the call and stay open until it returns.
  bool run(std::size_t count, const ProbeOf& probeOf, const Consume& consume);

 private:
  struct Slot {
    Result<Probe> result;
    bool ready = false;
  };
  // Starts `threads` threads; `own`: for this run only, each on a table of
  // descriptors of its own.
  void start(std::size_t threads, bool own);
  void work(bool own);
  // Takes the next piece of items, probes them without the lock and hands
  // their results over. REQUIRES: `lock` holds mutex_, an item is free.
  void probePiece(std::unique_lock<std::mutex>& lock);

  // Items a thread takes at once, and hands over at once: one lock, and at
  // most one wake-up of the caller, per piece rather than per file.
  static constexpr std::size_t kMostPiece = 16;
  std::size_t piece_ = kMostPiece;
  // From this many items on, a run starts threads of its own, each with a
  // table of descriptors of its own: with one table for all, every open and
  // close of the threads waits for the table's lock (a third of the CPU
  // time of eight threads over 20,000 pictures), and that outweighs
  // starting and ending the threads (a folder of 100 pictures took half as
  // long again with threads of its own). Smaller runs share the threads
  // that stay.
  static constexpr std::size_t kOwnTablesFrom = 2048;

  unsigned wanted_;
  std::vector<std::thread> shared_;  // started with the first run that needs them, ended with the pool
  std::vector<std::thread> own_;     // of the run under way
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable workReady_;   // for the threads: an item may be taken, or the run ends
  std::condition_variable resultReady_;  // for the caller: a result is in, or the last probe under way ended
  bool quit_ = false;     // the pool ends
  bool ownOver_ = false;  // the run of the threads of its own ends
  bool active_ = false;   // a run is under way
  bool ownRun_ = false;   // ... by threads of its own
  bool stop_ = false;
  bool callerWaiting_ = false;
  unsigned threadsWaiting_ = 0;
  std::size_t count_ = 0;
  std::size_t next_ = 0;      // the next item to probe
  std::size_t consumed_ = 0;  // items handed over
  std::size_t underWay_ = 0;  // probes taken and not yet in
  const ProbeOf* probeOf_ = nullptr;
};

}  // namespace tw::scan
