#include "scan/probe_threads.h"

#include <algorithm>

namespace tw::scan {

os::PoolPlan ProbeThreads::planFor(bool ownTables) const {
  os::PoolPlan plan;
  // The caller probes too, when it would wait: one thread fewer.
  plan.threads = jobs_ - 1;
  plan.window = std::max<std::size_t>(64, std::size_t{128} * jobs_);
  plan.piece = kPiece;
  plan.ownTables = ownTables;
  return plan;
}

bool ProbeThreads::run(std::size_t count, const ProbeOf& probeOf, const Consume& consume) {
  // A check of a few files needs no threads.
  if (jobs_ <= 1 || count <= kPiece) {
    for (std::size_t item = 0; item < count; ++item) {
      Result<Probe> result = probeOf(item);
      if (!consume(item, result)) return false;
    }
    return true;
  }
  if (count >= kOwnTablesFrom && ownDescriptorTablesExist()) {
    // Started before any probe of the run, so that their copies hold
    // little more than the folders.
    os::InOrderPool own(planFor(true));
    return os::forEachInOrder<Result<Probe>>(own, count, probeOf, consume);
  }
  if (!shared_) shared_ = std::make_unique<os::InOrderPool>(planFor(false));
  return os::forEachInOrder<Result<Probe>>(*shared_, count, probeOf, consume);
}

}  // namespace tw::scan
