#include "check/look_ahead.h"

#include <new>
#include <utility>

namespace tw {

namespace {

constexpr std::size_t kLookPiece = 8;

os::PoolPlan lookPlan(unsigned threads, std::size_t window) {
  os::PoolPlan plan;
  plan.threads = threads;
  plan.window = window;
  // Several looks per claim: with one, each look cost a lock of the pool
  // and a wake-up, and over 20,000 to 1,000,000 pictures up to 8 took 0.8
  // times the wall and CPU time. Each look of a piece is still taken back
  // on its own when the loop comes to it before a thread has begun it.
  plan.piece = kLookPiece;
  // Their opens and closes then do not wait for the lock of a table shared
  // with the loop's; the folder's descriptor is open already, so the copies
  // hold it.
  plan.ownTables = true;
  return plan;
}

}  // namespace

LookAhead::LookAhead(const PictureLooks& looks, unsigned threads, std::size_t window)
    : looks_(looks), slots_(window), pool_(lookPlan(threads, window)), run_(pool_, [this](std::size_t item) {
        lookAt(item);
      }) {
  // A target name is short: its room is taken now, so that queuing it later
  // only moves it.
  for (Slot& slot : slots_) slot.target.reserve(64);
}

std::unique_ptr<LookAhead> LookAhead::start(const PictureLooks& looks, unsigned threads, std::size_t window) {
  std::unique_ptr<LookAhead> pool;
  try {
    pool.reset(new LookAhead(looks, threads, window));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (pool->pool_.threads() == 0) return nullptr;
  return pool;
}

void LookAhead::queue(std::size_t item, std::string& target) {
  Slot& slot = slots_[item % slots_.size()];
  slot.target.swap(target);
  slot.look.reset();
  // The items of a run of lines go to the pool together; a line without a
  // look ends the run.
  if (item != handTo_) handOver();
  if (handFrom_ == handTo_) handFrom_ = item;
  handTo_ = item + 1;
}

void LookAhead::handOver() {
  if (handFrom_ != handTo_) pool_.queue(handFrom_, handTo_);
  handFrom_ = handTo_;
}

void LookAhead::wake() {
  handOver();
  pool_.wake();
}

std::optional<PictureLook> LookAhead::take(std::size_t item) {
  // Not handed to the pool yet: no look to wait for.
  if (item >= handFrom_ && item < handTo_) handOver();
  if (pool_.take(item) == os::InOrderPool::Taken::kTakenBack) return std::nullopt;
  const Slot& slot = slots_[item % slots_.size()];
  if (slot.generation != generation_.load()) return std::nullopt;
  return slot.look;
}

void LookAhead::lookAt(std::size_t item) {
  Slot& slot = slots_[item % slots_.size()];
  // Read before the look opens anything: a change of the folder after this
  // makes the look stale, whatever it found.
  slot.generation = generation_.load();
  slot.look = looks_.look(slot.target);
}

}  // namespace tw
