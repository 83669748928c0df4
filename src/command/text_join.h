// COPY's joining of text files: each source up to its end-of-file mark.
#pragma once

#include <string>
#include <string_view>

namespace tw::command {

inline constexpr char kEndOfFileMark = '\x1A';

// The part of `source` that counts as text: everything before its first
// 0x1A (all of it when there is none).
std::string_view textPart(std::string_view source);

// Collects the sources in order; `result` is the joined text followed by
// one 0x1A.
class TextJoin {
 public:
  void add(std::string_view source) { joined_.append(textPart(source)); }
  std::string result() const { return joined_ + kEndOfFileMark; }

 private:
  std::string joined_;
};

}  // namespace tw::command
