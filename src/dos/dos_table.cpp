#include "dos/dos_table.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::dos {

namespace {

// The first eight bytes of an upper-case name as one number, which orders
// as the bytes do (names hold no NUL byte, so padding a short one with
// zeros keeps the order).
std::uint64_t prefixOf(std::string_view upper) {
  std::uint64_t prefix = 0;
  for (std::size_t b = 0; b < 8; ++b)
    prefix = prefix << 8 | (b < upper.size() ? static_cast<unsigned char>(upper[b]) : 0u);
  return prefix;
}

}  // namespace

DosTable::DosTable(std::vector<DosEntry> entries) {
  // DIR order compares the upper-case forms, then the bytes; folding each
  // name once beats folding it in every comparison of the sort.
  std::vector<std::string> upper;
  upper.reserve(entries.size());
  for (const DosEntry& entry : entries) upper.push_back(upperAscii(entry.name));
  // The sort compares the first eight folded bytes as one number, kept
  // beside the entry's place, so that most comparisons touch neither
  // string; only equal prefixes compare the names themselves.
  struct Key {
    std::uint64_t prefix;
    std::size_t index;
  };
  std::vector<Key> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys[i] = Key{prefixOf(upper[i]), i};
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int folded = upper[a.index].compare(upper[b.index]);
    return folded != 0 ? folded < 0 : entries[a.index].name < entries[b.index].name;
  });
  // Moved into DIR order once, so that every look-up and every listing
  // reads them in memory order. They come from random places, each a cache
  // miss: the ones a few steps ahead are asked for while one is moved.
  entries_.reserve(keys.size());
  prefixes_.reserve(keys.size());
  upperNames_.reserve(keys.size());
  constexpr std::size_t kAhead = 16;
  bool anyGiven = false;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k + kAhead < keys.size()) {
      __builtin_prefetch(&entries[keys[k + kAhead].index]);
      __builtin_prefetch(&upper[keys[k + kAhead].index]);
    }
    const std::size_t i = keys[k].index;
    entries_.push_back(std::move(entries[i]));
    prefixes_.push_back(keys[k].prefix);
    upperNames_.push_back(std::move(upper[i]));
    anyGiven = anyGiven || !entries_.back().alias.empty();
  }
  std::vector<DosEntry>().swap(entries);
  std::vector<std::string_view> given;
  if (anyGiven) {
    given.reserve(entries_.size());
    for (const DosEntry& entry : entries_) given.push_back(entry.alias);
  }
  const std::vector<std::string_view> upperInDirOrder(upperNames_.begin(), upperNames_.end());
  std::vector<std::string> aliases = assignAliases(upperInDirOrder, given);
  for (std::size_t k = 0; k < entries_.size(); ++k) entries_[k].alias = std::move(aliases[k]);
}

namespace {

// The extension of the alias the entry has or will get.
std::string aliasExtensionOf(const DosEntry& entry) {
  if (entry.alias.empty()) return aliasExtension(entry.name);
  return upperAscii(splitAtLastDot(entry.alias).extension);
}

std::vector<DosEntry> listableOnly(std::vector<DosEntry> entries, std::string_view pattern) {
  // A longer pattern is matched against names only, and a name of an
  // extension the pattern does not take can still match by its alias: so
  // the extensions kept are those of the entries whose name matches, and,
  // for an 8.3 pattern, every extension the pattern takes.
  const bool byAlias = patternFits83(pattern);
  std::vector<std::string> extensions(entries.size());
  std::unordered_set<std::string> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    extensions[i] = aliasExtensionOf(entries[i]);
    if (wildcardMatches(pattern, entries[i].name) || (byAlias && patternMayMatchExtension(pattern, extensions[i])))
      kept.insert(extensions[i]);
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!kept.contains(extensions[i])) continue;
    if (count != i) entries[count] = std::move(entries[i]);
    ++count;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end());
  return entries;
}

}  // namespace

DosTable::DosTable(std::vector<DosEntry> entries, std::string_view pattern)
    : DosTable(listableOnly(std::move(entries), pattern)) {}

void DosTable::index() const {
  if (indexed_) return;
  // An alias that is its entry's name in capitals is found beside that name
  // in DIR order (see resolve): only the others need the map. Entries and
  // upper-case forms stand in the same order.
  std::size_t others = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) others += entries_[i].alias != upperNames_[i] ? 1 : 0;
  byAlias_.reserve(others);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].alias != upperNames_[i]) byAlias_.emplace(entries_[i].alias, i);
  indexed_ = true;
}

const DosEntry* DosTable::resolve(std::string_view name) const {
  if (isInvalidName(name)) return nullptr;
  const std::string upper = upperAscii(name);
  const std::uint64_t prefix = prefixOf(upper);
  // DIR order is the order of the upper-case forms, ties in byte order: the
  // names equal to `name` ignoring case stand together, the first in byte
  // order first. A name and its upper-case form are found by halving, on
  // the prefixes first as the sort compared them.
  const auto before = [&](std::size_t k) {
    return prefixes_[k] != prefix ? prefixes_[k] < prefix : upperNames_[k] < upper;
  };
  std::size_t k = 0;
  for (std::size_t count = entries_.size(); count > 0;) {
    const std::size_t half = count / 2;
    if (before(k + half)) {
      k += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  const DosEntry* sameUpper = nullptr;
  const DosEntry* aliasHere = nullptr;
  for (; k < entries_.size() && prefixes_[k] == prefix && upperNames_[k] == upper; ++k) {
    const DosEntry& entry = entries_[k];
    if (entry.name == name) return &entry;
    if (sameUpper == nullptr) sameUpper = &entry;
    if (entry.alias == upper) aliasHere = &entry;
  }
  // Aliases are unique, and most are their name in capitals: the alias
  // found among these is the one the map would give, without its look-up.
  if (aliasHere != nullptr) return aliasHere;
  index();
  if (const auto it = byAlias_.find(upper); it != byAlias_.end()) return &entries_[it->second];
  return sameUpper;
}

std::vector<const DosEntry*> DosTable::matching(std::string_view pattern) const {
  std::vector<const DosEntry*> result;
  for (const DosEntry& entry : entries_)
    if (entryMatches(pattern, entry)) result.push_back(&entry);
  return result;
}

bool entryMatches(std::string_view pattern, const DosEntry& entry) {
  if (wildcardMatches(pattern, entry.name)) return true;
  return patternFits83(pattern) && wildcardMatches(pattern, entry.alias);
}

}  // namespace tw::dos
