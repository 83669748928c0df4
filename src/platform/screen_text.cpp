/*
 * Splits bytes into UTF-8 characters and stray bytes, to measure, cut or clean a name. One strict
 * check judges the front of the string; the loops step by the length it gives, or by one byte
 * where it gives 0, so that counts and cuts agree.
 */
#include "platform/screen_text.h"

namespace tw {
namespace {

// Where char is signed, 0xC2 would otherwise widen to a huge value and miss every range below.
unsigned byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

bool isContinuation(unsigned byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

std::size_t utf8CharacterLength(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const unsigned lead = byteAt(bytes, 0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range the second byte must lie in keeps out overlong forms,
  // surrogates and what lies beyond U+10FFFF.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80 would be an overlong U+0000; E0 A0 80 is U+0800, the first to need three bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Checked before any later byte is read, since byteAt has no bounds check.
  if (bytes.size() < length) return 0;
  if (byteAt(bytes, 1) < low || byteAt(bytes, 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!isContinuation(byteAt(bytes, i))) return 0;
  return length;
}

std::size_t screenLength(std::string_view bytes) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < bytes.size(); ++characters) {
    const std::size_t length = utf8CharacterLength(bytes.substr(i));
    // A step of 0 would never end the loop.
    i += length == 0 ? 1 : length;
  }
  return characters;
}

std::size_t bytesOfCharacters(std::string_view bytes, std::size_t characters) {
  std::size_t i = 0;
  for (; i < bytes.size() && characters > 0; --characters) {
    const std::size_t length = utf8CharacterLength(bytes.substr(i));
    i += length == 0 ? 1 : length;
  }
  return i;
}

std::string screenText(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned byte = byteAt(bytes, i);
    if (byte < 0x80) {
      shown += bytes[i++];
      continue;
    }
    const std::size_t length = utf8CharacterLength(bytes.substr(i));
    if (length == 0) {
      shown += byte <= 0x9F ? '?' : bytes[i];
      ++i;
    } else if (length == 2 && byte == 0xC2 && byteAt(bytes, i + 1) <= 0x9F) {
      // C2 85 is U+0085: two bytes become one '?', still one character.
      shown += '?';
      i += 2;
    } else {
      shown.append(bytes.substr(i, length));
      i += length;
    }
  }
  return shown;
}

}  // namespace tw
