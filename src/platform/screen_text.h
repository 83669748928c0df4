// Names as a terminal shows them. A name is outside input: its bytes are
// UTF-8 only where they happen to be, and a C1 control among them (U+0080
// to U+009F, or a single byte 0x80 to 0x9F outside any character) would
// reach the terminal as a command of its own. Output that goes to a file or
// a pipe keeps every byte as it is (screenText is for a terminal only), but
// its characters are counted alike: an editor or a pager shows them so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// The characters `bytes` take on the screen: one for each UTF-8 character
// and one for each byte that is no part of one.
std::size_t screenLength(std::string_view bytes);

// The bytes of the first `characters` characters of `bytes`, counted as
// screenLength counts them: never a cut inside a character.
std::size_t bytesOfCharacters(std::string_view bytes, std::size_t characters);

// `bytes` with every C1 control shown as '?': the characters U+0080 to
// U+009F, and the single bytes 0x80 to 0x9F that are no part of a UTF-8
// character. Everything else stays, so the screen length is the same.
std::string screenText(std::string_view bytes);

}  // namespace tw
