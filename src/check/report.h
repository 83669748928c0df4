// The report line of a checked picture and the command that renames it.
#pragma once

#include <cstddef>
#include <string>

#include "check/header.h"
#include "listing/listing_entry.h"

namespace tw {

inline constexpr std::size_t kNameColumnWidth = 20;
// Only a line that carries a message is longer than this.
inline constexpr std::size_t kReportThreshold = 40;

struct ReportLine {
  std::string text;
  bool mislabelled = false;
  std::size_t length = 0;  // in characters
};

// longName padded with spaces or cut to 20 characters, the type, three
// spaces; then "*** was ist das denn??? ***" for "???", and
// "Dateityp falsch ausgezeichnet!" when the file is mislabelled: the type in
// lower case differs from `extension`, except "jpg" for "jpeg". "???" is
// therefore always mislabelled. 26, 56 or 83 characters.
//
// The name column counts characters as a terminal and a text editor show
// them, wherever the line goes (a UTF-8 character is one, a byte that is no
// part of one is one): a name is padded to 20 of them, and cut after its
// 20th whole character, never inside one. An ASCII name is its bytes.
ReportLine buildReportLine(const ListingEntry& entry, DetectedType type);

// True when the report line of `entry` with `type` carries a message (is
// longer than kReportThreshold): for "???" and for a mislabelled picture.
bool carriesMessage(const ListingEntry& entry, DetectedType type);

// "ren " longName " " baseName "." type " >nul", with A-Z lower-cased and
// every other byte kept.
std::string buildRenameCommand(const ListingEntry& entry, DetectedType type);

}  // namespace tw
