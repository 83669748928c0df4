#include "platform/cursor_answer.h"

namespace tw {

namespace {

constexpr char kEscape = '\x1b';
constexpr int kMaxColumnDigits = 6;

}  // namespace

std::optional<int> CursorAnswer::feed(char byte) {
  const bool digit = byte >= '0' && byte <= '9';
  if (byte == kEscape) {
    want_ = Want::kBracket;  // a fresh answer starts; earlier bytes were keys
  } else if (want_ == Want::kBracket) {
    want_ = byte == '[' ? Want::kRow : Want::kEscape;
  } else if (want_ == Want::kRow && byte == ';') {
    want_ = Want::kColumn;
    column_ = 0;
    digits_ = 0;
  } else if (want_ == Want::kRow && digit) {
    // the row does not matter
  } else if (want_ == Want::kColumn && digit && digits_ < kMaxColumnDigits) {
    column_ = column_ * 10 + (byte - '0');
    ++digits_;
  } else if (want_ == Want::kColumn && byte == 'R' && digits_ > 0) {
    want_ = Want::kEscape;
    return column_;
  } else {
    want_ = Want::kEscape;
  }
  return std::nullopt;
}

std::string ReplyFilter::keys(std::string_view bytes) {
  std::string keys;
  std::string held;  // what may still become an answer
  for (const char byte : bytes) {
    if (!answer_.midAnswer() && byte != kEscape) {
      keys += byte;
      continue;
    }
    if (byte == kEscape) {  // a fresh start: what was held is no answer
      keys += held;
      held.clear();
    }
    if (answer_.feed(byte)) {
      held.clear();
    } else if (answer_.midAnswer()) {
      held += byte;
    } else {
      keys += held;  // the form broke: those were keys, and so is this one
      keys += byte;
      held.clear();
    }
  }
  return keys;
}

}  // namespace tw
