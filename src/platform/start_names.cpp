#include "platform/start_names.h"

#include <algorithm>
#include <exception>
#include <new>

#include "os/signals.h"
#include "platform/run_index.h"

namespace tw {

namespace {

std::function<void(StartNames::Beside)>& besideHook() {
  static std::function<void(StartNames::Beside)> hook;
  return hook;
}

}  // namespace

void StartNames::setBesideForTesting(std::function<void(Beside)> hook) { besideHook() = std::move(hook); }

void StartNames::besideSeam(Beside thread) {
  if (besideHook()) besideHook()(thread);
}

StartNames::~StartNames() {
  settle();
  stopWatching();
}

std::unique_ptr<StartNames> StartNames::begin(const dos::DosView& view) {
  std::unique_ptr<StartNames> names(new StartNames());
  const std::optional<FileId> folder = folderOf(view);
  if (!folder) return nullptr;
  names->folder_ = *folder;
  names->startWatching(view);
  return names;
}

FileError StartNames::read(const dos::DosView& view, const std::function<void(std::string_view)>& visit) {
  settle();
  table_.reset();
  kept_.reset();
  changedSoFar_.clear();
  unsettled_.clear();
  order_ = Order::kNotYet;
  dos::NameTable table;
  bool steady = false;
  const FileError error = view.readNamesAndEachName(visit, table, steady);
  if (error == FileError::kNone && folderOf(view) == folder_) {
    table_ = std::move(table);
    steady_ = steady;
  }
  return error;
}

void StartNames::finish() {
  try {
    table_->finish();
    order_ = Order::kFinished;
  } catch (const std::bad_alloc&) {
    // Not kept, then: the freeze reads the folder, and meets the shortage
    // itself if it lasts.
    order_ = Order::kFailed;
  }
}

void StartNames::finishBeside(RunIndex* index) {
  if (finishing_.joinable()) return;
  index_ = index;
  const auto work = [this] {
    if (table_ && order_ == Order::kNotYet) finish();
    if (index_ != nullptr) index_->fixAliases(order_ == Order::kFinished ? &*table_ : nullptr);
    // A table no watch can bring up to date is of no more use.
    if (fd_ < 0 || !steady_) table_.reset();
  };
  // An interpreter started before they are fixed would not wait for them.
  if (index != nullptr && index->aliasesUnguarded()) {
    work();
    return;
  }
  try {
    finishing_ = os::startQuietThread([work] {
      besideSeam(Beside::kFinishing);
      work();
    });
  } catch (const std::exception&) {
    // No thread (or no memory for one): done here, then.
    work();
  }
}

void StartNames::settle() {
  if (finishing_.joinable()) finishing_.join();
}

void StartNames::giveUp() {
  table_.reset();
  kept_.reset();
  changedSoFar_.clear();
  unsettled_.clear();
  stopWatching();
}

bool StartNames::catchUp(const dos::DosView& now) {
  // Never a table still being put in order beside the run.
  settle();
  if ((!table_ && !kept_) || fd_ < 0 || !steady_) return false;
  if (folderOf(now) != folder_) return false;
  try {
    if (!kept_) {
      if (order_ == Order::kNotYet) finish();
      if (order_ != Order::kFinished) {
        giveUp();
        return false;
      }
      // The names that come get aliases no name of the run has had, as the
      // interpreter's tables give them.
      dos::RunAliases* const aliases = index_ != nullptr && index_->fixed() ? index_ : nullptr;
      kept_.emplace(std::move(*table_), aliases);
      table_.reset();
    }
    // What was drained is taken in here or kept in unsettled_ for the next
    // time, or the table is given up: no change is ever lost between two
    // calls.
    std::vector<std::string> changed = std::move(unsettled_);
    unsettled_.clear();
    if (!drainChanges(changed)) {
      giveUp();
      return false;
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (const std::string& name : changed) {
      if (changedSoFar_.size() > kMostChanges) break;
      changedSoFar_.insert(name);
    }
    if (changedSoFar_.size() > kMostChanges) {
      giveUp();
      return false;
    }
    for (const std::string& name : changed) {
      const Result<dos::DosEntry> entry = now.lookupExact(name);
      const bool absent = !entry.ok() && entry.error == FileError::kNotFound;
      if ((!entry.ok() && !absent) || (absent && mayComeUnseen(now, name))) {
        giveUp();
        return false;
      }
      kept_->update(name, entry.ok());
    }
    if (lookedAt_) lookedAt_();
    // What was looked at must still be so: a name changed since is looked
    // at again next time, and this time the table cannot tell.
    std::vector<std::string> since;
    if (!drainChanges(since)) {
      giveUp();
      return false;
    }
    if (!since.empty()) {
      unsettled_ = std::move(since);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    // Changes drained but not taken in would be lost to the freeze.
    giveUp();
    throw;
  }
}

Result<dos::DosEntry> StartNames::resolve(const dos::DosView& now, std::string_view name) {
  // The exact name on disk wins anyway, and a stat tells it.
  if (dos::isInvalidName(name)) return now.resolve(name);
  Result<dos::DosEntry> exact = now.lookupExact(name);
  if (exact.ok() || exact.error != FileError::kNotFound) return exact;
  if (!catchUp(now)) return now.resolve(name);
  const std::optional<std::string_view> found = kept_->find(name);
  if (!found) return exact;
  return now.lookupExact(*found);
}

std::optional<dos::KeptNames> StartNames::take(const dos::DosView& now) {
  std::optional<dos::KeptNames> kept;
  if (catchUp(now)) kept = std::move(kept_);
  giveUp();
  return kept;
}

}  // namespace tw
