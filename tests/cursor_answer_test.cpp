// The cursor-position answer, fed byte by byte as it arrives from the
// terminal: which column it gives, and that reading stops right after it.
#include "platform/cursor_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

struct Read {
  std::optional<int> column;
  std::size_t taken = 0;  // bytes fed until the answer, or all of them
};

Read feedAll(const std::string& bytes) {
  CursorAnswer answer;
  Read read;
  for (const char byte : bytes) {
    ++read.taken;
    if ((read.column = answer.feed(byte))) break;
  }
  return read;
}

TEST(CursorAnswer, GivesTheColumnOfTheFirstWholeAnswer) {
  static const struct {
    const char* name;
    std::string bytes;
    std::optional<int> column;
    std::size_t taken;  // where reading stops: right after the answer
  } cases[] = {
      {"plain", "\x1b[7;5R", 5, 6},
      {"first column", "\x1b[1;1R", 1, 6},
      {"column 0 as sent", "\x1b[3;0R", 0, 6},
      {"wide numbers", "\x1b[120;80R", 80, 9},
      {"no row digits", "\x1b[;12R", 12, 6},
      {"keys typed after the answer stay unread", "\x1b[7;5Rabc", 5, 6},
      {"keys typed ahead", "abc\x1b[7;5R", 5, 9},
      {"an arrow key typed ahead", "\x1b[A\x1b[7;5R", 5, 9},
      {"a function key typed ahead", "\x1b[15~\x1b[2;44R", 44, 12},
      {"a lone ESC typed ahead", "\x1b\x1b[7;5R", 5, 7},
      {"ESC in the middle of the row starts over", "\x1b[7\x1b[8;3R", 3, 9},
      {"ESC after the semicolon starts over", "\x1b[7;\x1b[8;12R", 12, 11},
      {"ESC among the column digits starts over", "\x1b[7;4\x1b[8;9R", 9, 11},
      {"garbage, then an answer", "\x1b[7;5x\x1b[7;6R", 6, 12},
      {"a long row", "\x1b[" + std::string(40, '9') + ";7R", 7, 45},
      {"six column digits", "\x1b[1;999999R", 999'999, 11},
      {"leading zeros count as digits", "\x1b[1;000042R", 42, 11},
      {"no column digits", "\x1b[7;R", std::nullopt, 5},
      {"no column digits, then an answer", "\x1b[7;R\x1b[7;2R", 2, 11},
      {"seven column digits", "\x1b[1;1234567R", std::nullopt, 12},
      {"a very long column", "\x1b[1;" + std::string(100, '1') + "R", std::nullopt, 105},
      {"no bracket", std::string("\x1b") + "7;5R", std::nullopt, 5},
      {"no semicolon", "\x1b[75R", std::nullopt, 5},
      {"a second semicolon", "\x1b[7;5;6R", std::nullopt, 8},
      {"letter in the row", "\x1b[7a;5R", std::nullopt, 7},
      {"lower-case r", "\x1b[7;5r", std::nullopt, 6},
      {"no ESC", "[7;5R", std::nullopt, 5},
      {"cut short", "\x1b[7;5", std::nullopt, 5},
      {"nothing", "", std::nullopt, 0},
      {"a NUL byte among the digits", std::string("\x1b[7;") + '\0' + "5R", std::nullopt, 7},
  };
  for (const auto& c : cases) {
    const Read read = feedAll(c.bytes);
    EXPECT_EQ(read.column, c.column) << c.name;
    EXPECT_EQ(read.taken, c.taken) << c.name;
  }
}

// One reader may be fed on: after an answer, the bytes that follow are
// read as a new start, so the tail of the first ("…R;9R") gives nothing.
TEST(CursorAnswer, ReadsTheNextAnswerAfterOne) {
  CursorAnswer answer;
  std::vector<int> columns;
  for (const char byte : std::string("\x1b[7;5R;9R\x1b[7;23R"))
    if (const auto column = answer.feed(byte)) columns.push_back(*column);
  EXPECT_EQ(columns, (std::vector<int>{5, 23}));
}

// The filter keeps keys and drops replies: whole answers anywhere, the
// rest of one begun before, and one begun at the end; a sequence that
// breaks the form of an answer is a key, whole.
TEST(ReplyFilter, DropsRepliesAndTheirPiecesAndKeepsKeys) {
  const auto begunWith = [](std::string_view bytes) {
    CursorAnswer answer;
    for (const char byte : bytes) answer.feed(byte);
    return answer;
  };
  static const struct {
    const char* name;
    std::string begun;  // what came of an answer before
    std::string bytes;
    std::string keys;
  } cases[] = {
      {"keys only", "", "echo\n", "echo\n"},
      {"an answer among keys", "", "ab\x1b[24;80Rcd", "abcd"},
      {"two answers", "", "\x1b[1;1R\x1b[1;1Rx", "x"},
      {"the rest of an answer", "\x1b[24;", "80Recho", "echo"},
      {"the rest after the bracket", "\x1b[", "24;1R1", "1"},
      {"no rest: the first byte is a key", "\x1b[24;", "x", "x"},
      {"an arrow key", "", "\x1b[A\x1bOP", "\x1b[A\x1bOP"},
      {"an arrow key cut by an answer", "", "\x1b[\x1b[2;3Rz", "\x1b[z"},
      {"an answer begun at the end", "", "ok\x1b[24;8", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyFilter(begunWith(c.begun)).keys(c.bytes), c.keys) << c.name;
}

}  // namespace
}  // namespace tw
