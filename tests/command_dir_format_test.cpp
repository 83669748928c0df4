#include "command/dir_format.h"

#include <gtest/gtest.h>

#include "platform/screen_text.h"

namespace tw::command {
namespace {

std::tm at(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(DirFormat, ThousandsAreGroupedWithDots) {
  static const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {999, "999"},
               {1000, "1.000"},
               {12345, "12.345"},
               {123456789, "123.456.789"},
               {18446744073709551615u, "18.446.744.073.709.551.615"}};
  for (const auto& c : cases) EXPECT_EQ(groupThousands(c.value), c.text) << c.value;
}

TEST(DirFormat, EntryLinesKeepTheColumns) {
  static const struct {
    DirLineFields fields;
    const char* line;
  } cases[] = {
      {{"URLAUB.JPG", "urlaub.jpg", false, 12345, at(2026, 12, 22, 11, 37)},
       "URLAUB   JPG        12.345  22.12.26  11:37 urlaub.jpg\r\n"},
      {{"BEACHD~1.GIF", "beach day.gif", false, 1234, at(2027, 1, 3, 8, 5)},
       "BEACHD~1 GIF         1.234  03.01.27   8:05 beach day.gif\r\n"},
      {{"ALBUM", "album", true, 4096, at(2026, 12, 22, 11, 37)},
       "ALBUM          <DIR>        22.12.26  11:37 album\r\n"},
      {{"GIF~1", ".gif", false, 0, at(1999, 7, 9, 0, 0)}, "GIF~1                    0  09.07.99   0:00 .gif\r\n"},
      // Sizes of 14 characters fill the field from column 13 and keep the
      // long name at column 45.
      {{"BIG.DAT", "big.dat", false, 10000000000u, at(2026, 12, 22, 11, 37)},
       "BIG      DAT10.000.000.000  22.12.26  11:37 big.dat\r\n"},
      {{"BIGGER~1", "bigger file", false, 99999999999u, at(2026, 12, 22, 9, 5)},
       "BIGGER~1    99.999.999.999  22.12.26   9:05 bigger file\r\n"},
      {{"A.B", "a.b", false, 123456789012345678u, at(2000, 1, 1, 23, 59)},
       "A        B   123.456.789.012.345.678  01.01.00  23:59 a.b\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(dirLine(c.fields), c.line) << c.fields.longName;
}

// An alias may hold UTF-8 characters (an 8.3 name takes any byte from 0x80
// on, and a Windows volume gives its short names in its own characters). A
// file or a pipe gets the columns in bytes, as the run reads them; a
// terminal in characters, so the long name still starts at column 45. A C1
// control, shown there as one '?', counts as one.
TEST(DirFormat, AtATerminalTheAliasColumnsCountCharacters) {
  static const struct {
    const char* alias;
    const char* inBytes;       // up to the size field
    const char* inCharacters;  // the same at a terminal
  } cases[] = {
      {"STRA\xC3\x9F" "E.JPG", "STRA\xC3\x9F" "E  JPG", "STRA\xC3\x9F" "E   JPG"},
      {"\xC3\x84\xC3\x96\xC3\x9C\xC3\x84.JPG", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x84 JPG",
       "\xC3\x84\xC3\x96\xC3\x9C\xC3\x84     JPG"},
      {"X.\xC3\x9F" "A", "X        \xC3\x9F" "A", "X        \xC3\x9F" "A "},
      {"X\xC2\x9DY.JPG", "X\xC2\x9DY     JPG", "X\xC2\x9DY      JPG"},
      // A byte that is no part of a character is one on either count.
      {"Z\x90.JPG", "Z\x90       JPG", "Z\x90       JPG"},
      {"BEACHD~1.GIF", "BEACHD~1 GIF", "BEACHD~1 GIF"},
  };
  const std::string rest = "         1.234  03.01.27   8:05 x\r\n";
  for (const auto& c : cases) {
    const DirLineFields fields{c.alias, "x", false, 1234, at(2027, 1, 3, 8, 5)};
    EXPECT_EQ(dirLine(fields), c.inBytes + rest) << c.alias;
    EXPECT_EQ(dirLine(fields, DirColumns::kBytes), c.inBytes + rest) << c.alias;
    const std::string shown = dirLine(fields, DirColumns::kCharacters);
    EXPECT_EQ(shown, c.inCharacters + rest) << c.alias;
    EXPECT_EQ(screenLength(shown.substr(0, shown.size() - 3)), 44u) << c.alias;
  }
  // A folder's line, too.
  EXPECT_EQ(dirLine({"\xC3\x84RGER", "\xC3\x84rger", true, 0, at(2026, 12, 22, 11, 37)}, DirColumns::kCharacters),
            "\xC3\x84RGER          <DIR>        22.12.26  11:37 \xC3\x84rger\r\n");
}

TEST(DirFormat, HeaderAndTotals) {
  EXPECT_EQ(dirHeader("/home/bilder"),
            "\r\n Datenträger in Laufwerk C: hat keine Bezeichnung\r\n Verzeichnis von C:\\home\\bilder\r\n\r\n");
  // No byte of a folder name can end the folder line or the listing.
  EXPECT_EQ(
      dirHeader("/pics\r\nNOTES    TXT\x1A\x01\x1F \x7F\xE4"),
      "\r\n Datenträger in Laufwerk C: hat keine Bezeichnung\r\n Verzeichnis von C:\\pics__NOTES    TXT___ \x7F\xE4"
      "\r\n\r\n");
  EXPECT_EQ(dirTotals(2, 13579, 1, 123456789),
            "         2 Datei(en)         13.579 Bytes\r\n"
            "         1 Verzeichnis(se)  123.456.789 Bytes frei\r\n");
}

}  // namespace
}  // namespace tw::command
