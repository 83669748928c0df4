/*
 * Checks the strict reading of UTF-8, as a yes or no for a whole text and as the decoding of the
 * first character of some bytes. A decoded length of 0 means that no character starts there, which
 * also covers empty input.
 */
#include "os/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tw::os {
namespace {

TEST(Utf8, ValidTextIsToldFromInvalidStrictly) {
  // The literal is split before "e" because a hex escape would take that letter as a further
  // digit.
  for (const char* valid : {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC", "\xF0\x9F\x93\xB7", "\xF4\x8F\xBF\xBF",
                            "\xC2\x85"})
    EXPECT_TRUE(isValidUtf8(valid)) << valid;
  // Latin-1, overlong forms, a surrogate, beyond U+10FFFF, five bytes, cut
  // short, a lone continuation byte.
  for (const char* invalid : {"\xE9t\xE9", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                              "\xC3", "\x80", "\xE2\x82"})
    EXPECT_FALSE(isValidUtf8(invalid)) << invalid;
}

// For example, C3 BC gives 3 * 64 + 0x3C = 0xFC.
TEST(Utf8, DecodesEachCharacterWithItsLength) {
  static const struct {
    std::string_view bytes;
    std::uint32_t point;
    std::size_t length;
  } cases[] = {
      {"A", 0x41, 1},
      {"\x7F", 0x7F, 1},
      {"\xC3\xBC" "x", 0xFC, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x93\xB7", 0x1F4F7, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xE2\x82", 0, 0},
      {"\xBF", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Character character = decodeUtf8(c.bytes);
    EXPECT_EQ(character.length, c.length) << c.bytes;
    // Without a character only the length counts; the point is left unchecked.
    if (c.length != 0) {
      EXPECT_EQ(character.point, c.point) << c.bytes;
    }
  }
}

TEST(Utf8, ASurrogateCountsOnlyWhereAllowed) {
  constexpr std::string_view kHigh = "\xED\xA0\x80";  // U+D800
  EXPECT_EQ(decodeUtf8(kHigh).length, 0u);
  const Utf8Character allowed = decodeUtf8(kHigh, Surrogates::kAllowed);
  EXPECT_EQ(allowed.length, 3u);
  EXPECT_EQ(allowed.point, 0xD800u);
  // Overlong forms stay refused either way.
  EXPECT_EQ(decodeUtf8("\xE0\x80\xAF", Surrogates::kAllowed).length, 0u);
}

}  // namespace
}  // namespace tw::os
