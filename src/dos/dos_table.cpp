// The portable half of the DOS view: file handles, the name table,
// resolving and DIR's matching. The system calls live in the back-end's
// *_dos_view.cpp.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <string>

#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "dos/dos_view.h"

namespace tw::dos {

FileHandle::~FileHandle() { close(); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

int FileHandle::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FileError FileHandle::close() {
  if (fd_ < 0) return FileError::kNone;
  return ::close(release()) == 0 ? FileError::kNone : fileErrorFromErrno(errno);
}

bool isInvalidName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos;
}

DosTable::DosTable(std::vector<DosEntry> entries) {
  // DIR order compares the upper-case forms, then the bytes; folding each
  // name once beats folding it in every comparison of the sort.
  std::vector<std::string> upper;
  upper.reserve(entries.size());
  for (const DosEntry& entry : entries) upper.push_back(upperAscii(entry.name));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int folded = upper[a].compare(upper[b]);
    return folded != 0 ? folded < 0 : entries[a].name < entries[b].name;
  });
  entries_.reserve(entries.size());
  upperNames_.reserve(entries.size());
  for (const std::size_t i : order) {
    entries_.push_back(std::move(entries[i]));
    upperNames_.push_back(std::move(upper[i]));
  }
  std::vector<std::string_view> names, given;
  names.reserve(entries_.size());
  given.reserve(entries_.size());
  for (const DosEntry& entry : entries_) {
    names.push_back(entry.name);
    given.push_back(entry.alias);
  }
  std::vector<std::string> aliases = assignAliases(names, given);
  for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].alias = std::move(aliases[i]);
}

void DosTable::index() const {
  if (indexed_) return;
  byName_.reserve(entries_.size());
  byAlias_.reserve(entries_.size());
  byUpperName_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    byName_.emplace(entries_[i].name, i);
    byAlias_.emplace(entries_[i].alias, i);
    // DIR order puts names equal ignoring case in byte order, so the first
    // one kept here is the first in byte order.
    byUpperName_.emplace(upperNames_[i], i);
  }
  indexed_ = true;
}

const DosEntry* DosTable::resolve(std::string_view name) const {
  if (isInvalidName(name)) return nullptr;
  index();
  if (const auto it = byName_.find(name); it != byName_.end()) return &entries_[it->second];
  const std::string upper = upperAscii(name);
  if (const auto it = byAlias_.find(upper); it != byAlias_.end()) return &entries_[it->second];
  if (const auto it = byUpperName_.find(upper); it != byUpperName_.end()) return &entries_[it->second];
  return nullptr;
}

std::vector<const DosEntry*> DosTable::matching(std::string_view pattern) const {
  std::vector<const DosEntry*> result;
  for (const DosEntry& entry : entries_)
    if (entryMatches(pattern, entry)) result.push_back(&entry);
  return result;
}

Result<DosEntry> DosView::resolveByTable(std::string_view name, Result<DosEntry> notFound) const {
  const Result<DosTable> table = read(Detail::kNames);
  if (!table.ok()) return {DosEntry{}, table.error};
  const DosEntry* entry = table.value.resolve(name);
  if (entry == nullptr) return notFound;
  Result<DosEntry> found = lookupExact(entry->name);
  found.value.alias = entry->alias;
  return found;
}

bool entryMatches(std::string_view pattern, const DosEntry& entry) {
  if (wildcardMatches(pattern, entry.name)) return true;
  return patternFits83(pattern) && wildcardMatches(pattern, entry.alias);
}

}  // namespace tw::dos
