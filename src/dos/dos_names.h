// DOS name rules as the Windows 95 file system applies them: case folding,
// valid 8.3 names, the short names (aliases) it gives, wildcard patterns and
// the order in which DIR lists names. Pure functions on byte strings.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_error.h"

namespace tw::dos {

// Each rule on names has its home here, named by what it is for.

// True for the names no DOS command may use, as they name no entry of this
// one folder: empty, holding '/' or '\', "." and "..".
bool isInvalidName(std::string_view name);

// DIR order: by the names ignoring case, ties in byte order. Bytes compare
// as unsigned values.
bool dirOrderLess(std::string_view a, std::string_view b);

// A name a VFAT volume can hold: 1 to 255 bytes, none below 0x20 and none of
// \ / : * ? " < > |, and not "." or "..". Every invalid name is none.
bool isHoldableName(std::string_view name);

// Why `name` can name no visible entry, before anything is looked up:
// kInvalidName for an invalid name, kNotFound for one no volume can hold (so
// no visible entry has it); kNone when it may name one.
FileError lookupRefusal(std::string_view name);

// Why no entry may be given `name`, created or renamed to it: kInvalidName
// unless a VFAT volume can hold it; kNone when it may.
FileError newNameRefusal(std::string_view name);

// A name that a DOS short name, as a listing shows it, can be: no byte that
// no short name holds (below 0x20, \ / : * ? " < > | and + , ; = [ ]), and no
// dot at its start but in "." itself. The empty name passes: whoever asks
// refuses it first, in its own way.
bool mayBeShortName(std::string_view name);

// A valid 8.3 name: 1 to 8 characters, optionally one dot and 1 to 3
// characters, only letters, digits, bytes >= 0x80, the backtick and
// $ % ' - _ @ ~ ! ( ) ^ # & { }.
bool isValid83(std::string_view name);

// A name split at its last dot: `base` before it, `extension` after it
// (empty without a dot, and then hasDot is false).
struct NameParts {
  std::string_view base;
  std::string_view extension;
  bool hasDot = false;
};
NameParts splitAtLastDot(std::string_view name);

// Whether an alias is held outside the names at hand: by a name the run
// fixed it for (dos/run_aliases.h). Empty: none is.
using ReservedAlias = std::function<bool(std::string_view upperAlias)>;

// The aliases of a folder's names, given in DIR order; result[i] belongs to
// namesInDirOrder[i]. A valid 8.3 name keeps its upper-case form unless an
// earlier name in DIR order already took it; every other name gets a
// generated BASE~N[.EXT] with the smallest free N. Plain aliases are
// reserved before any generated one is given. O(1) per name on average.
// REQUIRES: the names are distinct and in DIR order.
//
// `given`, when not empty, holds one entry per name: a non-empty one is the
// short name the volume itself gave that name (Windows keeps them on disk),
// or the one the run fixed for it. It is kept, upper case, and reserved
// before anything else. An alias `reserved` holds is given to none of the
// others. REQUIRES: with `reserved`, it holds every alias given.
//
// The result depends on the names' upper-case forms only: the forms may be
// handed in instead of the names.
std::vector<std::string> assignAliases(const std::vector<std::string_view>& namesInDirOrder,
                                       const std::vector<std::string_view>& given = {},
                                       const ReservedAlias& reserved = {});

// The same rule for a table that holds its names and aliases itself: the
// name at place i in DIR order is nameAt(i), the alias given it already
// givenAt(i) (empty when none; givenAt may be empty), and set(i, alias)
// receives each alias once.
void assignAliasesBy(std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt,
                     const std::function<std::string_view(std::size_t)>& givenAt,
                     const std::function<void(std::size_t, std::string_view)>& set,
                     const ReservedAlias& reserved = {});

// The generated alias for `name` with number `n` (n >= 1), without checking
// whether it is free: `BOSS'S~1.TXT` for ("Boss's birthday card.txt", 1).
std::string generatedAlias(std::string_view name, unsigned n);

// The number n of `alias` when it is generatedAlias(name, n); nullopt for
// any other alias (a plain one among them).
std::optional<unsigned> generatedNumber(std::string_view name, std::string_view alias);
// The number N of an alias BASE~N[.EXT] as it stands, without asking whose
// it is; nullopt when it has none.
std::optional<unsigned> aliasNumber(std::string_view alias);

// True when `alias` is `name` in capitals (as a plain alias is).
bool isNameInCapitals(std::string_view alias, std::string_view name);

// The extension of the alias `name` gets (without one given by the volume):
// for a valid 8.3 name its own extension, otherwise that of its generated
// alias; empty when the alias has none. Aliases of different extensions
// never meet, so they can be given extension by extension.
std::string aliasExtension(std::string_view name);

// False when no name whose extension is `extension` can match `pattern`
// (see wildcardMatches): the pattern has a dot, and its part after the last
// dot does not match `extension`.
bool patternMayMatchExtension(std::string_view pattern, std::string_view extension);

// True when the pattern fits the 8.3 form: at most one dot, at most 8
// characters before it and at most 3 after it (wildcards count as
// characters).
bool patternFits83(std::string_view pattern);

// DOS wildcard match of one name, ignoring case. Pattern and name are split
// at their last dot and the parts are matched separately: `*` stands for any
// run of characters of the part, `?` for one character, or for none at the
// end of the part. A pattern without a dot matches every extension; "*.*"
// matches every name.
bool wildcardMatches(std::string_view pattern, std::string_view name);

}  // namespace tw::dos
