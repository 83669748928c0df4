// COPY's joining of text files: each source up to its end-of-file mark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tw::command {

inline constexpr char kEndOfFileMark = '\x1A';

// The part of `source` that counts as text: everything before its first
// 0x1A (all of it when there is none).
std::string_view textPart(std::string_view source);

// Collects the sources in order; take() gives the joined text followed by
// one 0x1A.
class TextJoin {
 public:
  // Room for `bytes` of text and the mark, asked for once.
  void reserve(std::size_t bytes) { joined_.reserve(bytes + 1); }
  void add(std::string_view source) { joined_.append(textPart(source)); }
  // The joined text and its mark, handed over: the join is empty afterwards.
  std::string take() {
    joined_ += kEndOfFileMark;
    return std::move(joined_);
  }

 private:
  std::string joined_;
};

}  // namespace tw::command
