/*
 * Walks bytes one UTF-8 character at a time, a stray byte counting as one, to measure, cut or
 * clean names for a terminal.
 */
#include "platform/screen_text.h"

#include "os/utf8.h"

namespace tw {
namespace {

// Where char is signed, 0x85 would otherwise widen to a huge value and fail the range checks.
unsigned byteAt(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

}  // namespace

std::size_t screenLength(std::string_view bytes) { return os::utf8ShownCharacters(bytes); }

std::size_t bytesOfCharacters(std::string_view bytes, std::size_t characters) {
  std::size_t i = 0;
  for (; i < bytes.size() && characters > 0; --characters) {
    const std::size_t length = os::utf8CharacterLength(bytes.substr(i));
    // A stray byte still advances by one, so the loop ends.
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
    const std::size_t length = os::utf8CharacterLength(bytes.substr(i));
    if (length == 0) {
      shown += byte <= 0x9F ? '?' : bytes[i];
      ++i;
    } else if (length == 2 && byte == 0xC2 && byteAt(bytes, i + 1) <= 0x9F) {
      // C2 85 is U+0085: two bytes become one '?'.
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
