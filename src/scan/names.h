// Names as the extended check takes them apart, gives them and shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/paths.h"
#include "os/real_folder.h"
#include "scan/picture_type.h"

namespace tw::scan {

// The extension of a file name: the part after its last dot, when the name
// has something before that dot (".jpg" has none, "x." an empty one).
std::optional<std::string_view> extensionOf(std::string_view name);

// The name a file of `type` is given: the name without its old extension, a
// dot and the type's extension, in capitals when the old extension was all
// capitals (it holds a letter A-Z and none a-z), else in small letters. The
// rest of the name keeps its bytes. REQUIRES: extensionOf(name).
std::string renamedName(std::string_view name, PictureType type);

// Puts a folder's entries into bytewise order of their names (as
// std::string's operator< orders them) by a radix sort (scan/name_order.h),
// linear in the bytes of the names; the entries are moved only once.
void sortByName(std::vector<RealEntry>& entries);

// The longest name a folder can hold, in bytes.
inline constexpr std::size_t kLongestName = 255;

// True when `text` must not be written as it is: it holds a control byte
// (C0, DEL), a C1 control (U+0080 to U+009F) or invalid UTF-8.
bool needsQuoting(std::string_view text);

// The form a name is shown in, in the text report and in messages: as it
// is, unless needsQuoting; then quoted so that it can be pasted back.
// For the POSIX shells as their $'...' quoting writes it: \a \b \t \n \v
// \f \r \e for those controls, \\ and \' for the backslash and the quote,
// every other control byte, C1 control and byte of invalid UTF-8 as \xHH
// (two capital hex digits), every other character as it is. For
// PowerShell as a "..." string: `0 `a `b `t `n `v `f `r `e for those
// controls, `" `$ `` for what is special there, every other control, C1
// control, typographic double quote (which PowerShell takes for ") and
// unpaired surrogate of a Windows name as `u{X} (capital hex digits), a
// byte of other invalid UTF-8 (which no Windows name holds) as `u{FFFD},
// every other character as it is.
std::string shownName(std::string_view text, os::Quoting quoting = os::kSystemQuoting);

// Base64 (RFC 4648, with padding) of the bytes.
std::string base64(std::string_view bytes);

}  // namespace tw::scan
