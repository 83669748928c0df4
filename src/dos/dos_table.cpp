#include "dos/dos_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <new>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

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

DosTable::DosTable(std::vector<DosEntry> entries, const ReservedAlias& reserved) {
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
  std::vector<std::string> aliases = assignAliases(upperInDirOrder, given, reserved);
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

namespace {

// DIR order's first comparison: the names in capitals, bytes as unsigned
// values, folded as they are compared rather than kept folded.
int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(upperAscii(a[i]));
    const auto y = static_cast<unsigned char>(upperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// From how many entries NameTable sorts its keys by their digits: below it a
// comparison sort is as fast and needs no second buffer.
constexpr std::size_t kRadixFrom = 4096;

std::uint64_t hashOf(std::string_view upperAlias) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char c : upperAlias) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h ^ (h >> 29);
}

}  // namespace

namespace {

// How many bytes of each name the sort key holds.
constexpr std::size_t kKeyBytes = 12;
// How far into the names the places of the key are looked for.
constexpr std::size_t kKeyReach = 256;

// The places of the key: the first kKeyBytes byte places (below kKeyReach)
// in which the names, folded and padded with NUL bytes, are not all alike.
// A place where they are all alike orders nothing: two names first differ
// in a place where not all names are alike, so the bytes of these places,
// in order, order the names as their first kKeyReach bytes do. Names that
// share a long start (every name of a camera, "urlaub am meer 0000042.jpg"
// a million times over) then differ within the key, where the first twelve
// bytes were alike in all of them and every pair was compared by name.
struct KeyPlaces {
  std::array<std::uint16_t, kKeyBytes> at{};
  std::size_t count = 0;
};

template <typename NameAt>
KeyPlaces keyPlacesOf(std::size_t names, const NameAt& nameAt) {
  KeyPlaces places;
  if (names == 0) return places;
  std::array<unsigned char, kKeyReach> first{};
  const std::string_view head = nameAt(0);
  const std::size_t headSize = std::min(head.size(), kKeyReach);
  for (std::size_t b = 0; b < headSize; ++b) first[b] = static_cast<unsigned char>(upperAscii(head[b]));
  // Where a name differs from the first, the bits that differ.
  std::array<unsigned char, kKeyReach> differs{};
  // Places beyond the last one of the key need no look.
  std::size_t reach = kKeyReach;
  const auto lastPlace = [&] {
    std::size_t found = 0;
    for (std::size_t b = 0; b < kKeyReach; ++b)
      if (differs[b] != 0 && ++found == kKeyBytes) return b + 1;
    return kKeyReach;
  };
  for (std::size_t i = 1; i < names; ++i) {
    const std::string_view n = nameAt(i);
    const std::size_t upTo = std::min(reach, std::max(n.size(), headSize));
    const std::size_t have = std::min(upTo, n.size());
    for (std::size_t b = 0; b < have; ++b) differs[b] |= static_cast<unsigned char>(upperAscii(n[b])) ^ first[b];
    for (std::size_t b = have; b < upTo; ++b) differs[b] |= first[b];
    if (i % 256 == 0) reach = lastPlace();
  }
  for (std::size_t b = 0; b < kKeyReach && places.count < kKeyBytes; ++b)
    if (differs[b] != 0) places.at[places.count++] = static_cast<std::uint16_t>(b);
  return places;
}

}  // namespace

void NameTable::add(std::string_view name, std::string_view alias) {
  // Places and name ends are 32-bit: far beyond any folder, and a table
  // that would pass them is refused as one the memory cannot hold.
  if (names_.size() + name.size() > kEmpty - 1 || ends_.size() >= kEmpty - 1) throw std::bad_alloc();
  names_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(names_.size()));
  if (!aliases_.empty()) aliases_.emplace_back();
  if (!alias.empty()) setAlias(ends_.size() - 1, alias);
}

void NameTable::setAlias(std::size_t k, std::string_view alias) {
  // The fields are made with the first alias: a folder read with none (all
  // but a volume that keeps them, or the run's) needs them only once it is
  // in order, and not twice while it is put in order.
  if (aliases_.size() < ends_.size()) aliases_.resize(ends_.size());
  ShortField& field = aliases_[k];
  field.fill('\0');
  if (alias.size() <= field.size()) {
    std::copy(alias.begin(), alias.end(), field.begin());
    longAliases_.erase(static_cast<std::uint32_t>(k));
  } else {
    longAliases_[static_cast<std::uint32_t>(k)] = std::string(alias);
  }
}

std::string_view NameTable::alias(std::size_t k) const {
  if (k >= aliases_.size()) return {};
  const ShortField& field = aliases_[k];
  if (field[0] == '\0' && !longAliases_.empty()) {
    if (const auto it = longAliases_.find(static_cast<std::uint32_t>(k)); it != longAliases_.end()) return it->second;
  }
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string_view(field.data(), static_cast<std::size_t>(end - field.begin()));
}

void NameTable::finish(const ReservedAlias& reserved, std::vector<std::uint32_t>* assigned) {
  const std::size_t count = ends_.size();
  // Sorted as DosTable sorts, on twelve folded bytes first, kept beside the
  // place only while sorting: the bytes of the places in which the names
  // are not all alike (keyPlacesOf), so that the sort seldom reads the
  // names at all, which lie in the folder's order, far apart once sorted.
  // Sixteen bytes a key: a million of them lie beside the whole table.
  struct Key {
    std::uint64_t first;   // folded bytes of the key's places 0..7
    std::uint32_t second;  // and of its places 8..11
    std::uint32_t index;
  };
  const KeyPlaces places = keyPlacesOf(count, [&](std::size_t i) { return name(i); });
  std::vector<Key> keys(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view n = name(i);
    std::uint64_t first = 0;
    std::uint32_t second = 0;
    for (std::size_t p = 0; p < kKeyBytes; ++p) {
      const std::size_t at = places.at[p];
      const unsigned byte = p < places.count && at < n.size() ? static_cast<unsigned char>(upperAscii(n[at])) : 0u;
      if (p < 8) first = first << 8 | byte;
      else second = second << 8 | byte;
    }
    keys[i] = Key{first, second, static_cast<std::uint32_t>(i)};
  }
  const auto sameKey = [](const Key& a, const Key& b) { return a.first == b.first && a.second == b.second; };
  const auto byName = [&](const Key& a, const Key& b) {
    const std::string_view x = name(a.index);
    const std::string_view y = name(b.index);
    const int folded = compareFolded(x, y);
    return folded != 0 ? folded < 0 : x < y;
  };
  if (count < kRadixFrom) {
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      if (a.first != b.first) return a.first < b.first;
      if (a.second != b.second) return a.second < b.second;
      return byName(a, b);
    });
  } else {
    // A comparison sort of a large folder reads its keys log n times, out
    // of the caches once they outgrow them; the 96 folded bits are ordered
    // in nine stable passes of eleven bits instead, each reading the keys
    // once in memory order, and a pass whose digit all keys share is left
    // out. Only the keys equal in all twelve bytes are then compared by name.
    constexpr unsigned kBits = 11;
    constexpr unsigned kPasses = (96 + kBits - 1) / kBits;
    constexpr std::uint32_t kMask = (1u << kBits) - 1;
    const auto digitOf = [](const Key& key, unsigned pass) {
      const unsigned at = pass * kBits;
      const std::uint64_t low = key.second | key.first << 32;  // bits 0..63
      const std::uint64_t high = key.first >> 32;               // bits 64..95
      if (at + kBits <= 64) return static_cast<std::uint32_t>(low >> at) & kMask;
      if (at >= 64) return static_cast<std::uint32_t>(high >> (at - 64)) & kMask;
      return static_cast<std::uint32_t>(low >> at | high << (64 - at)) & kMask;
    };
    std::vector<std::uint32_t> counts(std::size_t{kPasses} << kBits);
    for (const Key& key : keys)
      for (unsigned pass = 0; pass < kPasses; ++pass) ++counts[(std::size_t{pass} << kBits) + digitOf(key, pass)];
    std::vector<Key> other(count);
    for (unsigned pass = 0; pass < kPasses; ++pass) {
      std::uint32_t* const first = counts.data() + (std::size_t{pass} << kBits);
      if (first[digitOf(keys[0], pass)] == count) continue;
      std::uint32_t place = 0;
      for (std::uint32_t d = 0; d <= kMask; ++d) place += std::exchange(first[d], place);
      for (const Key& key : keys) other[first[digitOf(key, pass)]++] = key;
      keys.swap(other);
    }
    std::vector<Key>().swap(other);
    for (std::size_t from = 0; from < count;) {
      std::size_t to = from + 1;
      while (to < count && sameKey(keys[from], keys[to])) ++to;
      if (to - from > 1) std::sort(keys.begin() + static_cast<std::ptrdiff_t>(from),
                                   keys.begin() + static_cast<std::ptrdiff_t>(to), byName);
      from = to;
    }
  }
  std::vector<std::uint32_t> order(count);
  for (std::size_t k = 0; k < count; ++k) order[k] = keys[k].index;
  std::vector<Key>().swap(keys);
  // Laid out anew in DIR order, so that halving reads them in memory order.
  // The names are gathered from all over the old buffer: where the names a
  // few places ahead end is fetched first, then their bytes, while this one
  // is copied.
  {
    constexpr std::size_t kAhead = 8;
    const auto beginOf = [&](std::uint32_t i) { return i == 0 ? std::uint32_t{0} : ends_[i - 1]; };
    std::string names;
    names.reserve(names_.size());
    std::vector<std::uint32_t> ends;
    ends.reserve(count);
    std::vector<ShortField> aliases;
    aliases.reserve(aliases_.empty() ? 0 : count);
    std::unordered_map<std::uint32_t, std::string> longAliases;
    for (std::size_t k = 0; k < count; ++k) {
      if (k + 2 * kAhead < count) {
        const std::uint32_t later = order[k + 2 * kAhead];
        __builtin_prefetch(&ends_[later]);
        if (later != 0) __builtin_prefetch(&ends_[later - 1]);
        if (!aliases_.empty()) __builtin_prefetch(&aliases_[later]);
      }
      if (k + kAhead < count) __builtin_prefetch(names_.data() + beginOf(order[k + kAhead]));
      const std::uint32_t from = order[k];
      const std::uint32_t begin = beginOf(from);
      names.append(names_, begin, ends_[from] - begin);
      ends.push_back(static_cast<std::uint32_t>(names.size()));
      if (!aliases_.empty()) aliases.push_back(aliases_[from]);
      if (!longAliases_.empty())
        if (const auto it = longAliases_.find(from); it != longAliases_.end())
          longAliases.emplace(static_cast<std::uint32_t>(k), std::move(it->second));
    }
    std::vector<std::uint32_t>().swap(order);
    names_ = std::move(names);
    ends_ = std::move(ends);
    aliases_ = std::move(aliases);
    longAliases_ = std::move(longAliases);
  }
  bool anyGiven = !longAliases_.empty();
  for (std::size_t k = 0; k < aliases_.size() && !anyGiven; ++k) anyGiven = aliases_[k][0] != '\0';
  aliases_.resize(count);
  if (assigned != nullptr) {
    assigned->clear();
    for (std::size_t k = 0; k < count; ++k)
      if (alias(k).empty()) assigned->push_back(static_cast<std::uint32_t>(k));
  }
  const auto nameAt = [&](std::size_t k) { return name(k); };
  const auto givenAt = [&](std::size_t k) { return alias(k); };
  assignAliasesBy(
      count, nameAt, anyGiven ? std::function<std::string_view(std::size_t)>(givenAt) : nullptr,
      [&](std::size_t k, std::string_view alias) { setAlias(k, alias); }, reserved);
  // The aliases that are their name in capitals are found beside the name
  // (see find): only the others need a slot, at most half of them taken.
  std::size_t others = 0;
  for (std::size_t k = 0; k < count; ++k) others += isNameInCapitals(alias(k), name(k)) ? 0 : 1;
  if (others == 0) return;
  byAlias_.assign(std::bit_ceil(std::max<std::size_t>(16, others * 2)), kEmpty);
  const std::size_t mask = byAlias_.size() - 1;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view a = alias(k);
    if (isNameInCapitals(a, name(k))) continue;
    std::size_t slot = hashOf(a) & mask;
    while (byAlias_[slot] != kEmpty) slot = (slot + 1) & mask;
    byAlias_[slot] = static_cast<std::uint32_t>(k);
  }
}

std::size_t NameTable::slotOf(std::string_view upperAlias) const {
  if (byAlias_.empty()) return npos;
  const std::size_t mask = byAlias_.size() - 1;
  for (std::size_t slot = hashOf(upperAlias) & mask; byAlias_[slot] != kEmpty; slot = (slot + 1) & mask)
    if (alias(byAlias_[slot]) == upperAlias) return byAlias_[slot];
  return npos;
}

std::size_t NameTable::find(std::string_view wanted) const {
  const Meanings meant = meanings(wanted, {}, true);
  if (meant.exact != npos) return meant.exact;
  return meant.byAlias != npos ? meant.byAlias : meant.sameUpper;
}

NameTable::Meanings NameTable::meanings(std::string_view wanted, const std::vector<bool>& gone,
                                        bool exactIsEnough) const {
  Meanings meant;
  if (isInvalidName(wanted)) return meant;
  const auto here = [&](std::size_t k) { return gone.empty() || !gone[k]; };
  const std::string upper = upperAscii(wanted);
  // As DosTable::resolve: the names equal to `wanted` ignoring case stand
  // together in DIR order, the first in byte order first.
  std::size_t k = 0;
  for (std::size_t count = size(); count > 0;) {
    const std::size_t half = count / 2;
    if (compareFolded(name(k + half), upper) < 0) {
      k += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  std::size_t aliasHere = npos;
  for (; k < size() && compareFolded(name(k), upper) == 0; ++k) {
    if (!here(k)) continue;
    if (name(k) == wanted) {
      meant.exact = k;
      if (exactIsEnough) return meant;
    }
    if (meant.sameUpper == npos) meant.sameUpper = k;
    if (alias(k) == upper) aliasHere = k;
  }
  // Aliases are unique: the one found among these is the one the map would
  // give.
  if (aliasHere != npos) {
    meant.byAlias = aliasHere;
  } else if (const std::size_t byAlias = slotOf(upper); byAlias != npos && here(byAlias)) {
    meant.byAlias = byAlias;
  }
  return meant;
}

std::size_t NameTable::findAlias(std::string_view upperAlias) const {
  if (upperAlias.empty()) return npos;
  // A plain alias is its entry's name in capitals.
  std::size_t k = 0;
  for (std::size_t count = size(); count > 0;) {
    const std::size_t half = count / 2;
    if (compareFolded(name(k + half), upperAlias) < 0) {
      k += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  for (; k < size() && compareFolded(name(k), upperAlias) == 0; ++k)
    if (alias(k) == upperAlias) return k;
  return slotOf(upperAlias);
}

bool entryMatches(std::string_view pattern, const DosEntry& entry) {
  return entryMatches(pattern, entry.name, entry.alias);
}

bool entryMatches(std::string_view pattern, std::string_view name, std::string_view alias) {
  if (wildcardMatches(pattern, name)) return true;
  return patternFits83(pattern) && wildcardMatches(pattern, alias);
}

std::vector<std::uint32_t> NameTable::matching(std::string_view pattern) const {
  std::vector<std::uint32_t> places;
  for (std::size_t k = 0; k < size(); ++k)
    if (entryMatches(pattern, name(k), alias(k))) places.push_back(static_cast<std::uint32_t>(k));
  return places;
}

}  // namespace tw::dos
