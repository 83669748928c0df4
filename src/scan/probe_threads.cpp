#include "scan/probe_threads.h"

#include <algorithm>
#include <atomic>

namespace tw::scan {

namespace {

// The folder of the last probe a thread made, as that thread may probe in
// it (RealFolder::forThisThread): fetched once for the files of a folder
// that follow each other.
struct FolderHere {
  std::uint64_t serial = 0;
  std::unique_ptr<RealFolder> copy;
  bool refused = false;
};
thread_local FolderHere folderHere;

std::function<std::chrono::steady_clock::time_point()>& aloneClock() {
  static std::function<std::chrono::steady_clock::time_point()> clock;
  return clock;
}

}  // namespace

void setAloneClockForTesting(std::function<std::chrono::steady_clock::time_point()> clock) {
  aloneClock() = std::move(clock);
}

Finding findingOf(const Result<Probe>& probe) {
  Finding finding;
  finding.bits = Finding::kProbed;
  if (!probe.ok()) {
    finding.error = static_cast<std::uint8_t>(probe.error);
    return finding;
  }
  const Probe& p = probe.value;
  if (p.readOnly) finding.bits |= Finding::kReadOnly;
  if (p.count == 0 && p.size == 0) {
    finding.bits |= Finding::kEmpty;
    return finding;
  }
  const PictureType type = pictureTypeOf(p.bytes(), p.size);
  finding.type = static_cast<std::uint8_t>(type);
  if (type == PictureType::kUnknown) finding.plain = static_cast<std::uint8_t>(plainKindOf(p.bytes()));
  return finding;
}

ProbeThreads::ProbeThreads(unsigned jobs) : jobs_(std::max(1u, jobs)) {}

ProbeThreads::~ProbeThreads() { stop(); }

std::uint64_t ProbeThreads::newSerial() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

void ProbeThreads::start() {
  os::PoolPlan plan;
  plan.threads = 0;
  // Room for every thread to find work while the caller reports, and for
  // the caller to read a large folder on while the threads probe it.
  // (No more than that up to 16 jobs: a window made for the default of
  // every core costs a folder just above kAlone its page faults.)
  plan.window = std::max<std::size_t>(4096, std::size_t{256} * jobs_);
  plan.piece = kPiece;
  // Each thread on a table of its own, so that no open or close waits for
  // another's (a shared table's lock took 44 % of the CPU time of a tree
  // of a million pictures); it fetches the folders it probes in.
  plan.ownTables = freshDescriptorTablesExist();
  plan.freshTables = true;
  ring_.resize(plan.window);
  pool_ = std::make_unique<os::InOrderPool>(plan);
  pool_->begin([this](std::size_t item) { work(item); });
}

void ProbeThreads::grow() {
  const std::uint64_t worth = (seen_ > kAlone ? seen_ - kAlone : 0) / kProbesPerThread + 1;
  const unsigned want = static_cast<unsigned>(std::min<std::uint64_t>(mostThreads(), worth));
  if (want <= asked_) return;
  pool_->addThreads(want - asked_);
  asked_ = want;
}

void ProbeThreads::work(std::size_t item) {
  const Queued& probe = ring_[item % ring_.size()];
  FolderHere& here = folderHere;
  if (here.serial != probe.serial) {
    here.copy.reset();
    Result<std::unique_ptr<RealFolder>> copy = probe.folder->forThisThread();
    here.serial = probe.serial;
    here.refused = !copy.ok();
    here.copy = std::move(copy.value);
  }
  // A folder that could not be had here: the probe is left to the caller,
  // which makes it when it comes to the file.
  if (here.refused) return;
  const RealFolder& folder = here.copy ? *here.copy : *probe.folder;
  if (probe.task != nullptr) {
    probe.task->run(folder);
    probe.task->ran = true;
    return;
  }
  *probe.into = findingOf(folder.probe(probe.name, false));
}

ProbeThreads::Ticket ProbeThreads::queue(const RealFolder& folder, std::uint64_t serial, std::string_view name,
                                         Finding* into) {
  ++seen_;
  if (jobs_ == 1 || stopped_ || (!pool_ && alone(folder))) {
    *into = findingOf(folder.probe(name, false));
    return 0;
  }
  return put(Queued{&folder, serial, name, into, nullptr});
}

bool ProbeThreads::alone(const RealFolder& folder) {
  const auto now = aloneClock() ? aloneClock()() : std::chrono::steady_clock::now();
  if (!aloneBegun_) {
    aloneBegun_ = true;
    aloneSince_ = now;
  }
  if (seen_ <= kAlone) return true;
  const std::uint64_t size = folder.sizeHint();
  if (size == 0 || size > kSmallFolder) return false;
  return now - aloneSince_ < kAloneFor;
}

void ProbeThreads::queue(const RealFolder& folder, std::uint64_t serial, std::span<FolderTask* const> tasks,
                         Ticket* tickets) {
  seen_ += kProbesPerThread * tasks.size();
  tasksSeen_ = true;
  if (jobs_ == 1 || stopped_) {
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      tasks[i]->run(folder);
      tasks[i]->ran = true;
      tickets[i] = 0;
    }
    return;
  }
  if (!pool_) start();
  flush();
  while (queued_ - taken_ + tasks.size() > ring_.size())
    taken_ += pool_->collect(static_cast<std::size_t>(taken_), static_cast<std::size_t>(flushed_));
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    ring_[queued_ % ring_.size()] = Queued{&folder, serial, {}, nullptr, tasks[i]};
    tickets[i] = ++queued_;
  }
  // Each taken alone by a thread; the threads woken once for all.
  pool_->queueAlone(static_cast<std::size_t>(flushed_), static_cast<std::size_t>(queued_));
  flushed_ = queued_;
  grow();
  pool_->wake(tasks.size());
}

ProbeThreads::Ticket ProbeThreads::put(const Queued& queued) {
  if (!pool_) start();
  if (queued_ - taken_ >= ring_.size()) makeRoom();
  ring_[queued_ % ring_.size()] = queued;
  ++queued_;
  if (queued_ - flushed_ >= kFlushEvery) flush();
  return queued_;
}

bool ProbeThreads::ready(Ticket ticket) {
  if (ticket == 0 || ticket <= taken_) return true;
  if (ticket > flushed_) flush();
  taken_ += pool_->takeDone(static_cast<std::size_t>(taken_), static_cast<std::size_t>(flushed_));
  return taken_ >= ticket;
}

void ProbeThreads::flush() {
  if (!pool_ || flushed_ == queued_) return;
  pool_->queue(static_cast<std::size_t>(flushed_), static_cast<std::size_t>(queued_));
  grow();
  pool_->wake(static_cast<std::size_t>(queued_ - flushed_));
  flushed_ = queued_;
}

void ProbeThreads::makeRoom() {
  flush();
  taken_ += pool_->takeDone(static_cast<std::size_t>(taken_), static_cast<std::size_t>(flushed_));
  while (queued_ - taken_ >= ring_.size())
    taken_ += pool_->collect(static_cast<std::size_t>(taken_), static_cast<std::size_t>(flushed_));
}

void ProbeThreads::settle(Ticket ticket) {
  if (ticket == 0 || ticket <= taken_) return;
  if (ticket > flushed_) flush();
  // The caller works only on what it waits for.
  while (taken_ < ticket) taken_ += pool_->collect(static_cast<std::size_t>(taken_), static_cast<std::size_t>(ticket));
}

void ProbeThreads::addThreads(unsigned count) {
  if (!pool_ || stopped_) return;
  pool_->addThreads(count);
  asked_ += count;
}

void ProbeThreads::stop() {
  stopped_ = true;
  if (pool_) pool_->end();
}

}  // namespace tw::scan
