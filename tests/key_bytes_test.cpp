/*
 * Feeds isWholeKey every prefix of a key's bytes, from none to all, and checks at which length the
 * answer turns true. A failing prefix is printed in readable form.
 */
#include "platform/key_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// Shows bytes 0x21 to 0x7E as they are and others, the space included, in hex: ESC [ A becomes
// <1B>[A. Without the cast to unsigned char, a byte such as 0xC3 could be negative and index
// outside kHex.
std::string shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7F) {
      text += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += std::string("<") + kHex[byte >> 4] + kHex[byte & 0xF] + ">";
    }
  }
  return text;
}

// Each key's bytes are read one by one: the key is whole after exactly
// `wholeAfter` of them, never before (0: not by its bytes alone).
TEST(KeyBytes, AKeyIsWholeAfterItsLastByteAndNotBefore) {
  // A lone Escape stays open because it may begin a longer key, and two may begin an Alt-arrow.
  static const struct {
    const char* what;
    std::string bytes;
    std::size_t wholeAfter;
  } cases[] = {
      {"letter", "x", 1},
      {"Ctrl-C", "\x03", 1},
      {"Enter", "\r", 1},
      {"Backspace", "\x7f", 1},
      {"space", " ", 1},
      {"Escape", "\x1b", 0},
      {"Escape twice", "\x1b\x1b", 0},
      {"arrow up", "\x1b[A", 3},
      {"arrow up, application mode", "\x1bOA", 3},
      {"F1", "\x1bOP", 3},
      {"F5", "\x1b[15~", 5},
      {"F12", "\x1b[24~", 5},
      {"Ctrl-arrow right", "\x1b[1;5C", 6},
      {"Shift-F1 of old xterms", "\x1bO2P", 4},
      {"F1 of the Linux console", "\x1b[[A", 4},
      {"Alt-x", "\x1bx", 2},
      {"Alt-arrow up", "\x1b\x1b[A", 4},
      {"a-umlaut", "\xc3\xa4", 2},
      {"euro sign", "\xe2\x82\xac", 3},
      {"emoji", "\xf0\x9f\x98\x80", 4},
      {"Alt-a-umlaut", "\x1b\xc3\xa4", 3},
      // Bytes that cannot continue a key end it.
      {"Ctrl-C inside a sequence", "\x1b[\x03", 3},
      {"character cut short", "\xc3x", 2},
      {"stray continuation byte", "\x80", 1},
      {"no UTF-8 first byte", "\xc0", 1},
      {"no UTF-8 byte at all", "\xff", 1},
  };
  for (const auto& c : cases) {
    const std::string_view bytes = c.bytes;
    // Starting at 0 also covers the empty text, which is no key. For arrow up, lengths 0, 1 and 2
    // must give false and 3 true.
    for (std::size_t n = 0; n <= bytes.size(); ++n)
      EXPECT_EQ(isWholeKey(bytes.substr(0, n)), c.wholeAfter != 0 && n >= c.wholeAfter)
          << c.what << ": " << shown(bytes.substr(0, n));
  }
}

}  // namespace
}  // namespace tw
