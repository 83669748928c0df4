/*
 * Decodes one character by its lead byte, which sets the length and the range of the second byte.
 * Validation and counting both step through a text by that length: a 0 ends validation, but counts
 * as one shown character.
 */
#include "os/utf8.h"

namespace tw::os {

Utf8Character decodeUtf8(std::string_view bytes, Surrogates surrogates) {
  if (bytes.empty()) return {};
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byteAt(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t point = 0;
  // The range the second byte must lie in keeps out overlong forms,
  // surrogates and what lies beyond U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED && surrogates == Surrogates::kRefused) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // Must come before the reads below, since byteAt does not check bounds.
  if (bytes.size() < length) return {};
  if (byteAt(1) < low || byteAt(1) > high) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byteAt(i) & 0xC0) != 0x80) return {};
    // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
    point = point << 6 | (byteAt(i) & 0x3F);
  }
  return {point, length};
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = utf8CharacterLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::size_t utf8ShownCharacters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const std::size_t length = utf8CharacterLength(text.substr(at));
    // A byte that begins no character still moves on by one, or the loop would never end.
    at += length == 0 ? 1 : length;
  }
  return count;
}

}  // namespace tw::os
