#include "platform/screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// What a terminal is shown of a name, and how long it is there: UTF-8
// characters count one each, as does each byte of no character; the C1
// controls, in either form, become '?'.
TEST(ScreenText, C1ControlsBecomeQuestionMarksAndCharactersCountOnce) {
  static const struct {
    const char* label;
    std::string bytes;
    std::string shown;
    std::size_t length;
  } cases[] = {
      {"plain", "urlaub.jpg", "urlaub.jpg", 10},
      {"umlaut and sharp s", "Stra\xC3\x9F" "e \xC3\xA4.jpg", "Stra\xC3\x9F" "e \xC3\xA4.jpg", 12},
      {"U+0080 and U+009F", "a\xC2\x80" "b\xC2\x9F", "a?b?", 4},
      {"U+00A0 stays", "a\xC2\xA0", "a\xC2\xA0", 2},
      {"single bytes 0x80 and 0x9F", "a\x80" "b\x9F", "a?b?", 4},
      {"Latin-1 letters stay", "\xC4pfel", "\xC4pfel", 5},
      {"cut character", "a\xE2\x82", "a\xE2?", 3},
      {"overlong C1", "\xC1\x9B", "\xC1?", 2},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0?", 3},
      {"four bytes", "\xF0\x9F\x93\xB7x", "\xF0\x9F\x93\xB7x", 2},
      {"euro sign holds 0x82", "\xE2\x82\xAC", "\xE2\x82\xAC", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screenText(c.bytes), c.shown) << c.label;
    EXPECT_EQ(screenLength(c.bytes), c.length) << c.label;
    EXPECT_EQ(screenLength(screenText(c.bytes)), c.length) << c.label;
  }
}

TEST(ScreenText, CharactersAreNeverCut) {
  const std::string name = "ab\xC3\xA4\xF0\x9F\x93\xB7\x80z";
  static const struct {
    std::size_t characters;
    std::size_t bytes;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 9}, {6, 10}, {7, 10}};
  for (const auto& c : cases) EXPECT_EQ(bytesOfCharacters(name, c.characters), c.bytes) << c.characters;
}

}  // namespace
}  // namespace tw
