#include "platform/start_names.h"

#include <algorithm>
#include <new>
#include <exception>

namespace tw {

StartNames::~StartNames() {
  if (finishing_.joinable()) finishing_.join();
  stopWatching();
}

std::unique_ptr<StartNames> StartNames::watch(const dos::DosView& view) {
  std::unique_ptr<StartNames> names(new StartNames());
  const std::optional<FileId> folder = folderOf(view);
  if (!folder || !names->startWatching(view)) return nullptr;
  names->folder_ = *folder;
  return names;
}

FileError StartNames::read(const dos::DosView& view, const std::function<void(std::string_view)>& visit) {
  if (finishing_.joinable()) finishing_.join();
  table_.reset();
  order_ = Order::kNotYet;
  dos::NameTable table;
  bool steady = false;
  const FileError error = view.readNamesAndEachName(visit, table, steady);
  if (error == FileError::kNone && steady && folderOf(view) == folder_) table_ = std::move(table);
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

void StartNames::finishBeside() {
  if (!table_ || order_ != Order::kNotYet || finishing_.joinable()) return;
  try {
    finishing_ = std::thread([this] { finish(); });
  } catch (const std::exception&) {
    // No thread (or no memory for one): take() puts it in order.
  }
}

std::optional<dos::KeptNames> StartNames::take(const dos::DosView& now) {
  if (finishing_.joinable()) finishing_.join();
  if (!table_ || fd_ < 0) return std::nullopt;
  if (order_ == Order::kNotYet) finish();
  if (order_ != Order::kFinished) return std::nullopt;
  std::optional<dos::NameTable> table = std::move(table_);
  table_.reset();
  if (folderOf(now) != folder_) return std::nullopt;
  std::vector<std::string> changed;
  if (!drainChanges(changed)) return std::nullopt;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  if (changed.size() > kMostChanges) return std::nullopt;
  dos::KeptNames kept(std::move(*table));
  for (const std::string& name : changed) {
    const Result<dos::DosEntry> entry = now.lookupExact(name);
    if (!entry.ok() && entry.error != FileError::kNotFound) return std::nullopt;
    if (!kept.update(name, entry.ok())) return std::nullopt;
  }
  if (lookedAt_) lookedAt_();
  // What was looked at must still be so: nothing may have changed since.
  std::vector<std::string> since;
  if (!drainChanges(since) || !since.empty()) return std::nullopt;
  stopWatching();
  return kept;
}

}  // namespace tw
