// COPY's joining of text files: each source up to its end-of-file mark, one
// mark after the last. Fed piece by piece as the sources are read, so that
// a join of any length holds no more than one piece.
#pragma once

#include <string_view>

namespace tw::command {

inline constexpr char kEndOfFileMark = '\x1A';

// The part of `source` that counts as text: everything before its first
// 0x1A (all of it when there is none).
std::string_view textPart(std::string_view source);

class TextJoin {
 public:
  // The next source begins.
  void startSource() { ended_ = false; }
  // What of the next piece of the current source belongs to the join:
  // nothing from its first mark on.
  std::string_view take(std::string_view piece) {
    if (ended_) return {};
    const std::string_view text = textPart(piece);
    ended_ = text.size() < piece.size();
    return text;
  }
  // True once the current source has reached its mark: the rest of it
  // need not be read.
  bool sourceEnded() const { return ended_; }
  // What ends the join, after the last source.
  static constexpr std::string_view end() { return {"\x1A", 1}; }

 private:
  bool ended_ = false;
};

}  // namespace tw::command
