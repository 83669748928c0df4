// Checks made at compile time of a table that holds one row per value of an
// enum (core/positions.h is the model): every value has its row, in the
// order of the enum, and no two rows share a word that must tell them apart.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tw {

// True when row i of `table` is the row of enum value i, for each of the
// `count` values.
template <typename Row, typename Key, std::size_t N>
constexpr bool rowsInOrder(const std::array<Row, N>& table, Key Row::*key, std::size_t count) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(table[i].*key) != i) return false;
  return N == count;
}

// True when no two rows have the same non-empty `word`.
template <typename Row, std::size_t N>
constexpr bool wordsDistinct(const std::array<Row, N>& table, std::string_view Row::*word) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (!(table[i].*word).empty() && table[i].*word == table[j].*word) return false;
  return true;
}

}  // namespace tw
