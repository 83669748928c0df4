// The new name of REN: DOS wildcards in it take characters of the old name.
#pragma once

#include <string>
#include <string_view>

namespace tw::command {

// Both names are split at their last dot into a name part and an extension
// part, and each part of `pattern` is filled from the same part of
// `oldName`: '?' takes the character at the same place (none when the old
// part is shorter), '*' takes the rest of the part from that place and ends
// the pattern part. Other characters stand as they are. The dot is written
// only when the extension part comes out non-empty. An extension part of
// three or more '?' only keeps the old extension whole, also a longer one.
// ("notiz.gif", "notiz.???") -> "notiz.gif"; ("bild.jpeg", "bild.???") ->
// "bild.jpeg"; ("a.txt", "*.bak") -> "a.bak".
std::string newNameFor(std::string_view oldName, std::string_view pattern);

}  // namespace tw::command
