#include "platform/key_bytes.h"

namespace tw {

namespace {

constexpr char kEscape = '\x1b';

bool inRange(char c, unsigned low, unsigned high) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= low && byte <= high;
}

// A control sequence after its introducer (ESC [ or ESC O): parameter
// bytes 0x30-0x3F and intermediate bytes 0x20-0x2F, ended by one final
// byte, or by any other byte that cannot stand inside it.
bool isWholeSequence(std::string_view rest) {
  for (const char c : rest)
    if (!inRange(c, 0x20, 0x3F)) return true;
  return false;
}

// The UTF-8 bytes of one character: as many as its first byte announces,
// unless a byte that is no continuation byte cuts it short.
bool isWholeCharacter(std::string_view bytes) {
  const std::size_t length = inRange(bytes[0], 0xC2, 0xDF) ? 2 : inRange(bytes[0], 0xE0, 0xEF) ? 3 : 4;
  for (std::size_t i = 1; i < bytes.size(); ++i)
    if (!inRange(bytes[i], 0x80, 0xBF)) return true;
  return bytes.size() >= length;
}

}  // namespace

bool isWholeKey(std::string_view bytes) {
  if (bytes.empty()) return false;
  if (bytes[0] == kEscape) {
    if (bytes.size() == 1) return false;
    if (bytes[1] == '[') {
      // The Linux console sends its F1 to F5 as ESC [ [ A to ESC [ [ E.
      if (bytes.size() >= 3 && bytes[2] == '[') return bytes.size() >= 4;
      return isWholeSequence(bytes.substr(2));
    }
    if (bytes[1] == 'O') return isWholeSequence(bytes.substr(2));
    return isWholeKey(bytes.substr(1));  // Alt and a key, Alt and an arrow too
  }
  if (inRange(bytes[0], 0xC2, 0xF4)) return isWholeCharacter(bytes);
  return true;
}

}  // namespace tw
