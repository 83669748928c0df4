// Every place of the classic run that can stop it, with its position
// token: the one table of them, so that no two places can share a token
// unseen (tests/positions_test.cpp holds it to that).
//
// A token is "UUUU:PPPP": the unit of the program, and the place within it.
// The stops themselves are in the listing, check and run layers; the
// platform and the DOS view only answer with FileErrors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/failure.h"

namespace tw {

// The units, as the first half of a token names them.
namespace unit {
// Place numbers start again at 0x0001 in each unit, so a place number alone identifies nothing:
// 0x0004 is a listing line too long under kListingReader but a refused create under kHeaderProbe.
// Only the pair is unique, so two units must not share a value here.
inline constexpr std::uint16_t kRunSequence = 0x0001;
inline constexpr std::uint16_t kListingCollection = 0x0002;
inline constexpr std::uint16_t kListingReader = 0x0003;
inline constexpr std::uint16_t kHeaderProbe = 0x0004;
inline constexpr std::uint16_t kVerdict = 0x0005;  // verdict and rename
inline constexpr std::uint16_t kSummary = 0x0006;
inline constexpr std::uint16_t kCommandStart = 0x0007;  // handing a command to the interpreter
}  // namespace unit

// The numeric value of an enumerator is its row index in kPositionTable, and placeOf uses it as a
// subscript without searching. Values therefore have to run from 0 without gaps, and a new
// enumerator needs its row at the same index. For example, kJoinNotWritten is 6, and row 6 gives
// unit 0x0002, place 0x0004.
enum class Position : std::uint8_t {
  kUnforeseenShortage,
  kFreezeNoMemory,
  kParseNoMemory,
  // The three partial listings have a position each, so the token alone tells which delete was
  // refused.
  kPartialGifDeleteRefused,
  kPartialJpgDeleteRefused,
  kPartialJpegDeleteRefused,
  kJoinNotWritten,
  kListingOpenRefused,
  kListingReadRefused,
  kListingReadPastEnd,
  kListingLineTooLong,
  kListingLineNoMemory,
  kListingCloseRefused,
  kListingBufferNoMemory,
  kProbeEmptyName,
  kProbeBadName,
  kProbeOpenRefused,
  kProbeCreateRefused,
  // Kept apart from kProbeOpenRefused: here the create had succeeded, and the name was missing
  // afterwards.
  kProbeCreatedNotFound,
  kProbeLengthUnknown,
  // An empty picture has its own close and delete positions; a refused close of any other picture
  // in this unit is kProbeCloseRefused, place 0x000A instead of 0x0007.
  kProbeEmptyCloseRefused,
  kProbeEmptyDeleteRefused,
  kProbeReadRefused,
  kProbeCloseRefused,
  kVerdictCloseBeforeRenameRefused,
  kVerdictReportNoMemory,
  kVerdictCommandNoMemory,
  kVerdictIdentifyNoMemory,
  kVerdictHoldNoMemory,
  kSummaryListingDeleteRefused,
  kSummaryTextNoMemory,
  // As its row words the limit, 124 characters still pass and 125 is the first length that stops
  // the run.
  kCommandTooLong,
  kCommandStartNoMemory,
  kCommandNotStarted,
  // Has to stay the last enumerator, because inPositionOrder derives the expected number of rows
  // from it. Whoever adds a position after it must name the new one in that check too.
  kCommandKilled,
};

// The row repeats its own Position only so that the order can be checked during compilation;
// placeOf reads nothing but `place`.
struct PositionRow {
  Position position;
  Place place;
  // A view that owns nothing; the rows point it at string literals, which live as long as the
  // program.
  std::string_view marks;  // what the place is, in a few words
};

// In the order of Position.
inline constexpr std::array kPositionTable{
    PositionRow{Position::kUnforeseenShortage, {unit::kRunSequence, 0x0001}, "a shortage no step foresaw"},
    PositionRow{Position::kFreezeNoMemory, {unit::kRunSequence, 0x0002}, "no memory for the frozen name table"},
    PositionRow{Position::kParseNoMemory, {unit::kRunSequence, 0x0003}, "no memory to parse a listing line"},
    PositionRow{Position::kPartialGifDeleteRefused, {unit::kListingCollection, 0x0001}, "deleting the GIF listing"},
    PositionRow{Position::kPartialJpgDeleteRefused, {unit::kListingCollection, 0x0002}, "deleting the JPG listing"},
    PositionRow{Position::kPartialJpegDeleteRefused, {unit::kListingCollection, 0x0003}, "deleting the JPEG listing"},
    PositionRow{Position::kJoinNotWritten, {unit::kListingCollection, 0x0004}, "a join this run did not write"},
    PositionRow{Position::kListingOpenRefused, {unit::kListingReader, 0x0001}, "opening the combined listing"},
    PositionRow{Position::kListingReadRefused, {unit::kListingReader, 0x0002}, "reading the combined listing"},
    PositionRow{Position::kListingReadPastEnd, {unit::kListingReader, 0x0003}, "a line asked for past the end"},
    PositionRow{Position::kListingLineTooLong, {unit::kListingReader, 0x0004}, "a listing line too long"},
    PositionRow{Position::kListingLineNoMemory, {unit::kListingReader, 0x0005}, "no memory for a listing line"},
    PositionRow{Position::kListingCloseRefused, {unit::kListingReader, 0x0006}, "closing the combined listing"},
    PositionRow{Position::kListingBufferNoMemory, {unit::kListingReader, 0x0007}, "no memory for the read buffer"},
    PositionRow{Position::kProbeEmptyName, {unit::kHeaderProbe, 0x0001}, "an empty short name"},
    PositionRow{Position::kProbeBadName, {unit::kHeaderProbe, 0x0002}, "a short name no file can have"},
    PositionRow{Position::kProbeOpenRefused, {unit::kHeaderProbe, 0x0003}, "opening a picture, after its last mode"},
    PositionRow{Position::kProbeCreateRefused, {unit::kHeaderProbe, 0x0004}, "creating a missing picture"},
    PositionRow{Position::kProbeCreatedNotFound, {unit::kHeaderProbe, 0x0005}, "the picture just created is gone"},
    PositionRow{Position::kProbeLengthUnknown, {unit::kHeaderProbe, 0x0006}, "the length of a picture"},
    PositionRow{Position::kProbeEmptyCloseRefused, {unit::kHeaderProbe, 0x0007}, "closing an empty picture"},
    PositionRow{Position::kProbeEmptyDeleteRefused, {unit::kHeaderProbe, 0x0008}, "deleting an empty picture"},
    PositionRow{Position::kProbeReadRefused, {unit::kHeaderProbe, 0x0009}, "reading a picture's first bytes"},
    PositionRow{Position::kProbeCloseRefused, {unit::kHeaderProbe, 0x000A}, "closing a picture"},
    PositionRow{Position::kVerdictCloseBeforeRenameRefused, {unit::kVerdict, 0x0001}, "closing before the rename"},
    PositionRow{Position::kVerdictReportNoMemory, {unit::kVerdict, 0x0002}, "no memory for a report line"},
    PositionRow{Position::kVerdictCommandNoMemory, {unit::kVerdict, 0x0003}, "no memory for a rename command"},
    PositionRow{Position::kVerdictIdentifyNoMemory, {unit::kVerdict, 0x0004}, "no memory to name the renamed file"},
    PositionRow{Position::kVerdictHoldNoMemory, {unit::kVerdict, 0x0005}, "no memory to hold the examined file"},
    PositionRow{Position::kSummaryListingDeleteRefused, {unit::kSummary, 0x0001}, "deleting the combined listing"},
    PositionRow{Position::kSummaryTextNoMemory, {unit::kSummary, 0x0002}, "no memory for the summary line"},
    PositionRow{Position::kCommandTooLong, {unit::kCommandStart, 0x0001}, "a command over 124 characters"},
    PositionRow{Position::kCommandStartNoMemory, {unit::kCommandStart, 0x0002}, "no memory to start the interpreter"},
    PositionRow{Position::kCommandNotStarted, {unit::kCommandStart, 0x0003}, "the interpreter could not be started"},
    PositionRow{Position::kCommandKilled, {unit::kCommandStart, 0x0004}, "the interpreter ended by a signal"},
};

namespace detail {
// Being constexpr, this runs inside the static_assert below and costs nothing at run time.
constexpr bool inPositionOrder() {
  // Catches swapped, repeated and skipped rows: with the GIF and JPG rows exchanged, index 3 would
  // hold a position of value 4, and the result is false.
  for (std::size_t i = 0; i < kPositionTable.size(); ++i)
    if (static_cast<std::size_t>(kPositionTable[i].position) != i) return false;
  // The loop alone would accept a table whose last rows are missing, since the array's size is
  // deduced from the rows written. The last enumerator is 34, so 35 rows are required.
  return kPositionTable.size() == static_cast<std::size_t>(Position::kCommandKilled) + 1;
}
}  // namespace detail
// Covers order and size only: two rows with the same unit and place would still compile, and
// finding those is left to the test named at the top.
static_assert(detail::inPositionOrder(), "one row per Position, in its order");

// The token of a place.
constexpr Place placeOf(Position position) { return kPositionTable[static_cast<std::size_t>(position)].place; }

}  // namespace tw
