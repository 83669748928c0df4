// Which threads probe the files of a folder, ahead of the one that reports
// and acts: the results are handed over in the order of the files, and at
// most a window of them waits at a time, so memory stays small however
// large the folder is.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "os/in_order_pool.h"
#include "os/real_folder.h"

namespace tw::scan {

class ProbeThreads {
 public:
  // `jobs` probes at once, the calling thread among them; with 1 it probes
  // alone.
  explicit ProbeThreads(unsigned jobs) : jobs_(jobs) {}

  using ProbeOf = std::function<Result<Probe>(std::size_t)>;
  // Takes the result of item i; false stops the run: no later result is
  // handed over, and the probes under way are waited for.
  using Consume = std::function<bool(std::size_t, Result<Probe>&)>;

  // Probes items 0 .. count-1 with `probeOf` and hands each result to
  // `consume` on the calling thread, in the order of the items; the caller
  // probes a piece itself rather than wait. False when `consume` stopped
  // the run. No probe of the run is under way when this returns.
  //
  // A run of many items gets threads of its own, each with a table of
  // descriptors of its own, copied when the run starts: every descriptor
  // `probeOf` uses (the items' folders) must be open before the call and
  // stay open until it returns.
  bool run(std::size_t count, const ProbeOf& probeOf, const Consume& consume);

 private:
  os::PoolPlan planFor(bool ownTables) const;

  // Items a thread takes at once, and hands over at once: one lock, and at
  // most one wake-up of the caller, per piece rather than per file.
  static constexpr std::size_t kPiece = 16;
  // From this many items on, a run starts threads of its own, each with a
  // table of descriptors of its own: with one table for all, every open and
  // close of the threads waits for the table's lock (a third of the CPU
  // time of eight threads over 20,000 pictures), and that outweighs
  // starting and ending the threads (a folder of 100 pictures took half as
  // long again with threads of its own). Smaller runs share the threads
  // that stay.
  static constexpr std::size_t kOwnTablesFrom = 2048;

  const unsigned jobs_;
  std::unique_ptr<os::InOrderPool> shared_;  // made with the first run that needs it
};

}  // namespace tw::scan
