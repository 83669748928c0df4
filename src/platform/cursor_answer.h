// The terminal's answer to the cursor-position query, ESC [ row ; col R, read
// one byte at a time.
#pragma once

#include <optional>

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

 private:
  enum class Want { kEscape, kBracket, kRow, kColumn };

  Want want_ = Want::kEscape;
  int column_ = 0;
  int digits_ = 0;
};

}  // namespace tw
