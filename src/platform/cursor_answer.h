// The terminal's answer to the cursor-position query, ESC [ row ; col R, read
// one byte at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Fed the bytes that arrive after the query, one at a time, so that the
// reader stops right after the answer and leaves what follows in the input.
// Bytes before the answer are keys typed ahead and are passed over; an ESC
// always starts a fresh answer, also in the middle of one. The row is not
// kept. A column needs 1 to 6 digits; anything else that breaks the form
// drops what was read so far.
class CursorAnswer {
 public:
  // The column as the terminal sent it (1-based) when `byte` ends an answer;
  // nullopt otherwise. After an answer the next byte is read as a new start.
  std::optional<int> feed(char byte);
  // True while the bytes fed since the last ESC may still become an answer.
  bool midAnswer() const { return want_ != Want::kEscape; }
  // Forgets an answer begun: the next byte is read as a new start.
  void reset() { want_ = Want::kEscape; }

 private:
  enum class Want { kEscape, kBracket, kRow, kColumn };

  Want want_ = Want::kEscape;
  int column_ = 0;
  int digits_ = 0;
};

// Takes the terminal's replies out of bytes read from its input, so that
// only keys are handed back: every whole cursor answer, the rest of one
// begun before (a late or split answer, when made with the state of the
// reader it was begun in), and one begun at the end of the bytes. What
// breaks the form of an answer, such as an arrow key's ESC [ A, is a key and
// stays.
class ReplyFilter {
 public:
  explicit ReplyFilter(CursorAnswer begun = {}) : answer_(begun) {}
  std::string keys(std::string_view bytes);

 private:
  CursorAnswer answer_;
};

}  // namespace tw
