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
  // Put into DIR order once, in place, so that every look-up and every
  // listing reads them in memory order, and no second copy of the whole
  // folder is ever held: each cycle of the order is followed, every entry
  // moved straight to its place.
  prefixes_.reserve(keys.size());
  for (const Key& key : keys) prefixes_.push_back(key.prefix);
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (keys[start].index == start) continue;  // in its place already
    DosEntry held = std::move(entries[start]);
    std::string heldUpper = std::move(upper[start]);
    for (std::size_t at = start;;) {
      const std::size_t from = keys[at].index;
      keys[at].index = at;
      if (from == start) {
        entries[at] = std::move(held);
        upper[at] = std::move(heldUpper);
        break;
      }
      entries[at] = std::move(entries[from]);
      upper[at] = std::move(upper[from]);
      at = from;
    }
  }
  std::vector<Key>().swap(keys);
  entries_ = std::move(entries);
  upperNames_ = std::move(upper);
  bool anyGiven = false;
  for (const DosEntry& entry : entries_) anyGiven = anyGiven || !entry.alias.empty();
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

// The extension of the alias an entry of this name has or will get;
// `alias` the one the volume keeps, if any.
std::string aliasExtensionOf(std::string_view name, std::string_view alias) {
  if (alias.empty()) return aliasExtension(name);
  return upperAscii(splitAtLastDot(alias).extension);
}

// An alias extension (three bytes at most) as one number: its bytes and its
// length. A longer one, which no alias has, shares its number only with
// others of the same first seven bytes, and so keeps only more entries.
std::uint64_t extensionCode(std::string_view extension) {
  std::uint64_t code = std::min<std::size_t>(extension.size(), 0xFF);
  for (std::size_t b = 0; b < 7 && b < extension.size(); ++b) code = code << 8 | static_cast<unsigned char>(extension[b]);
  return code;
}

std::vector<DosEntry> listableOnly(std::vector<DosEntry> entries, std::string_view pattern) {
  ListableExtensions listable(pattern);
  for (const DosEntry& entry : entries) listable.keep(entry.name, entry.alias);
  std::size_t count = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!listable.kept().contains(extensionCode(aliasExtensionOf(entries[i].name, entries[i].alias)))) continue;
    if (count != i) entries[count] = std::move(entries[i]);
    ++count;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(count), entries.end());
  return entries;
}

}  // namespace

ListableExtensions::ListableExtensions(std::string_view pattern, std::unordered_set<std::uint64_t> kept)
    : pattern_(pattern), byAlias_(patternFits83(pattern)), kept_(std::move(kept)) {}

bool ListableExtensions::keep(std::string_view name, std::string_view alias) {
  const std::string extension = aliasExtensionOf(name, alias);
  const std::uint64_t code = extensionCode(extension);
  if (wildcardMatches(pattern_, name) || (byAlias_ && patternMayMatchExtension(pattern_, extension))) {
    if (kept_.insert(code).second && leftOut_.contains(code)) missed_ = true;
    return true;
  }
  if (kept_.contains(code)) return true;
  leftOut_.insert(code);
  return false;
}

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
