// Turns one line of the combined listing into the names of a picture file.
#pragma once

#include <optional>
#include <string_view>

#include "listing/listing_entry.h"

namespace tw {

// Accepts a line of the DIR layout: the 8.3 name in columns 1-12 (base in
// 1-8, extension in 10-12), then at least three runs of spaces that reach
// into column 13 or beyond, the last field being the long name, whose
// extension is gif, jpg or jpeg in any letter case. Only the space separates
// fields (a tab is an ordinary character). Everything else (header, totals
// and message lines, other extensions, a line ending in spaces) is rejected
// with nullopt. Pure: depends on the line alone and allocates nothing for a
// rejected line.
//
// For an accepted line:
//   shortName  columns 1-8 without trailing spaces; unless columns 10-12 are
//              three spaces, then "." and columns 10-12 as they stand (a
//              two-letter extension keeps its trailing space)
//   longName   from the first character behind the last run of spaces to
//              the end of the line
//   extension  longName behind its last '.', with A-Z lower-cased
//   baseName   longName before its last '.' (empty when the dot comes first)
std::optional<ListingEntry> parseListingLine(std::string_view line);

}  // namespace tw
