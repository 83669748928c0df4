// Bytewise order of names (as std::string's operator< orders them), by a
// radix sort: linear in the bytes that tell the names apart, where a
// comparison sort of a million camera names (which share long prefixes)
// spends most of its time comparing them again and again.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::scan {

namespace name_order {

// Eight bytes of `name` from `depth` on as a number that orders as the
// bytes do; a name that ends before them is padded with zero bytes (no
// name holds one, so an end orders first, as in a string comparison).
inline std::uint64_t keyAt(std::string_view name, std::size_t depth) {
  unsigned char bytes[8] = {};
  if (depth < name.size()) std::memcpy(bytes, name.data() + depth, std::min<std::size_t>(8, name.size() - depth));
  std::uint64_t key = 0;
  for (const unsigned char byte : bytes) key = (key << 8) | byte;
  return key;
}

inline unsigned byteOf(std::uint64_t key, unsigned at) { return static_cast<unsigned>(key >> (8 * (7 - at))) & 0xFF; }

// A range of items whose names agree on their first `depth` bytes and
// whose keys (eight bytes from `depth`) agree on their first `at` bytes.
struct Range {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t depth = 0;
  unsigned at = 0;
};

// Sorts a few items of one range by insertion: the keys first, and the
// rest of the names only where the keys agree and neither name ended
// within them.
template <typename Item, typename NameOf>
void sortFew(Item* items, std::uint64_t* keys, std::size_t n, std::size_t depth, const NameOf& nameOf) {
  const auto less = [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    if ((keys[a] & 0xFF) == 0) return false;
    const std::string_view x = nameOf(items[a]), y = nameOf(items[b]);
    return x.substr(std::min(x.size(), depth + 8)) < y.substr(std::min(y.size(), depth + 8));
  };
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = i; j > 0 && less(j, j - 1); --j) {
      std::swap(items[j], items[j - 1]);
      std::swap(keys[j], keys[j - 1]);
    }
}

// Sorts the items, a byte at a time from the first (most significant
// digit first), the ranges still to sort on a stack of their own rather
// than in a recursion as deep as the longest shared prefix.
template <typename Item, typename NameOf>
void sortAll(Item* items, std::uint64_t* keys, std::size_t n, const NameOf& nameOf) {
  constexpr std::size_t kFew = 24;
  std::vector<Range> ranges{Range{0, n, 0, 0}};
  while (!ranges.empty()) {
    Range range = ranges.back();
    ranges.pop_back();
    Item* const part = items + range.first;
    std::uint64_t* const partKeys = keys + range.first;
    const std::size_t count = range.count;
    if (count < 2) continue;
    if (count <= kFew) {
      sortFew(part, partKeys, count, range.depth, nameOf);
      continue;
    }
    if (range.at == 8) {
      // The eight bytes agree and no name ended within them: the next
      // eight.
      range.depth += 8;
      range.at = 0;
      for (std::size_t i = 0; i < count; ++i) partKeys[i] = keyAt(nameOf(part[i]), range.depth);
      ranges.push_back(range);
      continue;
    }
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < count; ++i) ++counts[byteOf(partKeys[i], range.at)];
    const unsigned first = byteOf(partKeys[0], range.at);
    if (counts[first] == count) {
      // A byte all share takes no pass; where it is the end, all are the
      // same name.
      if (first != 0) ranges.push_back(Range{range.first, count, range.depth, range.at + 1});
      continue;
    }
    // Each group moved into its place, in place (an American flag sort).
    std::size_t next[256];
    std::size_t place = 0;
    for (unsigned b = 0; b < 256; ++b) {
      next[b] = place;
      place += counts[b];
    }
    std::size_t end = 0;
    for (unsigned b = 0; b < 256; ++b) {
      end += counts[b];
      while (next[b] < end) {
        const unsigned into = byteOf(partKeys[next[b]], range.at);
        if (into == b) {
          ++next[b];
          continue;
        }
        // Swapped into its group until the one that belongs here comes.
        std::swap(part[next[b]], part[next[into]]);
        std::swap(partKeys[next[b]], partKeys[next[into]]);
        ++next[into];
      }
    }
    // Names that ended here are equal: the group of the end byte needs no
    // more. After the moves next[b] is the end of group b.
    for (unsigned b = 1; b < 256; ++b)
      if (counts[b] > 1)
        ranges.push_back(Range{range.first + next[b] - counts[b], counts[b], range.depth, range.at + 1});
  }
}

}  // namespace name_order

// Puts `items` into bytewise order of their names, nameOf(item) giving an
// item's name (a string_view valid throughout; no name holds a zero byte).
// Not stable: equal names come in any order. Uses eight bytes a name
// beside the items.
template <typename Item, typename NameOf>
void sortNames(std::span<Item> items, const NameOf& nameOf) {
  if (items.size() < 2) return;
  std::vector<std::uint64_t> keys(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys[i] = name_order::keyAt(nameOf(items[i]), 0);
  name_order::sortAll(items.data(), keys.data(), items.size(), nameOf);
}

}  // namespace tw::scan
