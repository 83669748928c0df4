// The one UTF-8 decoder of the program: the console's column count, the
// extended check's shown names and JSON paths, and the Windows name
// conversions all read characters through it, so that they agree on what a
// character is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tw::os {

// Whether the three bytes of a UTF-16 surrogate (ED A0..BF xx) count as a
// character: only in WTF-8, the form of a Windows name that holds an
// unpaired surrogate.
enum class Surrogates { kRefused, kAllowed };

struct Utf8Character {
  std::uint32_t point = 0;  // the code point
  std::size_t length = 0;   // its bytes, 1 to 4; 0: no valid character starts here
};

// The character at the start of `bytes`. Length 0 for a byte that begins no
// valid UTF-8 character there: a lone continuation byte, a sequence cut
// short, an overlong form, a surrogate (unless allowed), anything above
// U+10FFFF; and for empty `bytes`.
Utf8Character decodeUtf8(std::string_view bytes, Surrogates surrogates = Surrogates::kRefused);

// The length of the valid character at the start of `bytes`; 0 when none.
inline std::size_t utf8CharacterLength(std::string_view bytes) { return decodeUtf8(bytes).length; }

// True when all of `text` is valid UTF-8.
bool isValidUtf8(std::string_view text);

// The characters of `text` as a screen shows them: one for each UTF-8
// character and one for each byte that is no part of one.
std::size_t utf8ShownCharacters(std::string_view text);

}  // namespace tw::os
