/*
 * Guards the table that links places in the program to the tokens shown in reports. The tests walk
 * kPositionTable for duplicates and gaps in the numbering, then compare sample tokens with fixed
 * text. A change that renumbers a sampled place fails here, because reports already written would
 * then point to another place.
 */
#include "core/positions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace tw {
namespace {

TEST(Positions, NoTwoPlacesShareAToken) {
  std::map<std::string, std::string_view> seen;
  for (const PositionRow& row : kPositionTable) {
    const std::string token = positionToken(row.place);
    // emplace() keeps the earlier entry, so on a clash the message can name both places.
    const auto [it, added] = seen.emplace(token, row.marks);
    EXPECT_TRUE(added) << token << " marks both \"" << it->second << "\" and \"" << row.marks << "\"";
  }
}

TEST(Positions, EachPlaceIsNumberedWithinAUnitOfTheProgram) {
  // A new unit has to be added here as well, or its rows fail the check below.
  const std::set<std::uint16_t> units{unit::kRunSequence,   unit::kListingCollection, unit::kListingReader,
                                      unit::kHeaderProbe,   unit::kVerdict,           unit::kSummary,
                                      unit::kCommandStart};
  std::map<std::uint16_t, std::set<std::uint16_t>> numbers;
  for (const PositionRow& row : kPositionTable) {
    EXPECT_TRUE(units.contains(row.place.unit)) << positionToken(row.place);
    EXPECT_NE(row.place.place, 0) << row.marks;
    EXPECT_FALSE(row.marks.empty()) << positionToken(row.place);
    numbers[row.place.unit].insert(row.place.place);
  }
  // Within each unit the places are numbered from 1 without a gap, so a
  // token read in a report names a place that is in this table.
  for (const auto& [unitNumber, places] : numbers) {
    EXPECT_EQ(*places.begin(), 1) << unitNumber;
    // The set is sorted and free of duplicates, so starting at 1 and ending at its size rules out
    // gaps: 1, 2, 4 ends at 4 but has size 3.
    EXPECT_EQ(*places.rbegin(), places.size()) << unitNumber;
  }
  // Also requires at least one place for each unit.
  EXPECT_EQ(numbers.size(), units.size());
}

TEST(Positions, TokensAreTheOnesReportsHaveAlwaysShown) {
  // A sample from each unit: reports already written name these.
  EXPECT_EQ(positionToken(placeOf(Position::kUnforeseenShortage)), "0001:0001");
  EXPECT_EQ(positionToken(placeOf(Position::kPartialGifDeleteRefused)), "0002:0001");
  EXPECT_EQ(positionToken(placeOf(Position::kListingBufferNoMemory)), "0003:0007");
  // Both numbers are written as four hexadecimal digits in capitals, so this is place 10.
  EXPECT_EQ(positionToken(placeOf(Position::kProbeCloseRefused)), "0004:000A");
  EXPECT_EQ(positionToken(placeOf(Position::kVerdictIdentifyNoMemory)), "0005:0004");
  EXPECT_EQ(positionToken(placeOf(Position::kSummaryTextNoMemory)), "0006:0002");
  EXPECT_EQ(positionToken(placeOf(Position::kCommandNotStarted)), "0007:0003");
}

}  // namespace
}  // namespace tw
