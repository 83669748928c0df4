/*
 * Checks parseListingLine on single lines of a DOS directory listing, as tables of text and
 * expected result. A line is accepted when enough runs of spaces follow its first 12 columns and
 * its last part ends in a picture extension. The tables take these rules one by one: real lines,
 * the count of runs, the short name from fixed columns, and the split of the long name.
 */
#include "listing/listing_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

struct Accepted {
  const char* line;
  const char* shortName;
  const char* longName;
  const char* extension;
  const char* baseName;
};

// ASSERT_TRUE leaves only this function, so a rejected line is not dereferenced and the caller's
// loop goes on with its next row.
void expectAccepted(const Accepted& c) {
  const auto entry = parseListingLine(c.line);
  ASSERT_TRUE(entry.has_value()) << c.line;
  EXPECT_EQ(entry->shortName, c.shortName) << c.line;
  EXPECT_EQ(entry->longName, c.longName) << c.line;
  EXPECT_EQ(entry->extension, c.extension) << c.line;
  EXPECT_EQ(entry->baseName, c.baseName) << c.line;
}

TEST(ParseListingLine, AcceptsPictureLinesOfRealListings) {
  // The long name is only what follows the last space, so "beach day.gif" yields "day.gif". The
  // extension is taken from there and not from the short name: FERIEN~1.JPE still gives "jpeg".
  static const Accepted cases[] = {
      {"URLAUB   JPG        12,345  06-09-95 12:00a urlaub.jpg", "URLAUB.JPG", "urlaub.jpg", "jpg", "urlaub"},
      {"URLAUB   JPG        12.345  22.12.26  11:37 urlaub.jpg", "URLAUB.JPG", "urlaub.jpg", "jpg", "urlaub"},
      {"BEACHD~1 GIF         1.234  03.01.27   8:05 beach day.gif", "BEACHD~1.GIF", "day.gif", "gif", "day"},
      {"FERIEN~1 JPE       180,736  06-09-95 12:00a Ferien am Meer.JPEG", "FERIEN~1.JPE", "Meer.JPEG", "jpeg", "Meer"},
      // A directory whose name carries a picture extension looks like a file.
      {"ALBUM~1  GIF   <DIR>        04-06-17 10:52a album.gif", "ALBUM~1.GIF", "album.gif", "gif", "album"},
  };
  for (const auto& c : cases) expectAccepted(c);
}

TEST(ParseListingLine, RejectsEveryOtherLineOfRealListings) {
  // Lines fail for different reasons. The DOC line has enough runs but the wrong extension. "
  // Verzeichnis von C:\BILDER.GIF" ends in a picture extension but has only two runs from column
  // 13 on. The line that ends with the time has three runs, yet "12:00a" holds no dot.
  static const char* const cases[] = {
      "",
      "DIRSYNC  DOC       180,736  06-09-95 12:00a DIRSYNC.DOC",
      "MOZIL~9D       <DIR>        04-06-17 10:52a mozilla_ajb0",
      "ALBUM          <DIR>        22.12.26  11:37 album",
      " Volume in drive C has no label",
      " Volume Serial Number is 1A2B-3C4D",
      " Directory of C:\\BILDER",
      "         2 file(s)         13,579 bytes",
      "         1 dir(s)     123,456,789 bytes free",
      "File not found",
      " Datenträger in Laufwerk C: hat keine Bezeichnung",
      " Verzeichnis von C:\\BILDER",
      " Verzeichnis von C:\\BILDER.GIF",
      "         2 Datei(en)         13.579 Bytes",
      "         1 Verzeichnis(se)  123.456.789 Bytes frei",
      "Datei nicht gefunden",
      // A listing without long names ends its file lines with the time.
      "URLAUB   JPG        12,345  06-09-95 12:00a",
  };
  for (const char* line : cases) EXPECT_FALSE(parseListingLine(line).has_value()) << line;
}

// In the notes below, n is one more than the number of runs, and a line needs n above 3. In "A
// JPG x y z.jpg" the runs stand behind JPG, x and y, so n is 4. A trailing space adds a run too,
// but leaves an empty last part without an extension, so the line is rejected.
TEST(ParseListingLine, CountsRunsOfSpacesFromColumn13On) {
  static const struct {
    const char* line;
    bool accepted;
  } cases[] = {
      {"A        JPG x y z.jpg", true},  // three runs: n = 4
      {"A        JPG x z.jpg", false},   // two runs: n = 3
      {"A        JPG    x  y     z.jpg", true},
      {"AB       GI  x y z.gif", true},  // a run from column 12 into 13 counts once
      {"A        JPGx y z.jpg", false},  // the blanks of columns 2-9 do not count
      {"A        JP x y z.jpg", false},    // a blank in column 12 alone starts no run: n = 3
      {"A        JP x y z w.jpg", true},   // ... and the runs behind it count as ever
      {"A        JPG x y.jpg", false},     // a run that starts in column 13 counts: n = 3
      {"A            x y z.gif", true},    // columns 2-13 blank: one run
      {"URLAUB   JPG", false},           // 12 characters
      {"URLAUB   JPG ", false},          // a space behind column 12, nothing more
      {"URLAUB   JPG        12,345  06-09-95 12:00a urlaub.jpg ", false},
      {"URLAUB   JPG        12,345  06-09-95 12:00a urlaub.jpg   ", false},
      {"URLAUB   JPG        12,345\t06-09-95\t12:00a urlaub.jpg", false},  // tabs separate nothing
      {"A\tB C D E F G H I J K L M x.gif", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parseListingLine(c.line).has_value(), c.accepted) << c.line;
}

// Columns 1-8 lose their trailing spaces but keep leading ones, while columns 10-12 are taken as
// they stand: "AB" and "GI " give "AB.GI " with its final space. Three blanks there mean no
// extension, and then no dot is added. Bytes above 0x7F pass unchanged.
TEST(ParseListingLine, TakesTheShortNameFromColumnsOneToTwelve) {
  static const Accepted cases[] = {
      {"URLAUB             12,345  06-09-95 12:00a urlaub.jpg", "URLAUB", "urlaub.jpg", "jpg", "urlaub"},
      {"AB       GI  x y z.gif", "AB.GI ", "z.gif", "gif", "z"},
      {"X        G   1 2 3 x.gif", "X.G  ", "x.gif", "gif", "x"},
      {"         JPG        12,345  06-09-95 12:00a .jpg", ".JPG", ".jpg", "jpg", ""},
      {" A B     JPG 1 2 3 a.jpg", " A B.JPG", "a.jpg", "jpg", "a"},
      {"ABCDEFGHIJPG 1 2 3 a.jpg", "ABCDEFGH.JPG", "a.jpg", "jpg", "a"},  // column 9 is not read
      {"URLAUB   JPG        12,345  06-09-95 12:00a\turlaub.jpg", "URLAUB.JPG", "12:00a\turlaub.jpg", "jpg",
       "12:00a\turlaub"},
      {"B\xC4R      JPG 1 2 3 B\xC4R.JPG", "B\xC4R.JPG", "B\xC4R.JPG", "jpg", "B\xC4R"},
  };
  for (const auto& c : cases) expectAccepted(c);
}

// The dot itself belongs to neither half: "old.backup.gif" gives "old.backup" and "gif". A name
// that begins with its only dot has an empty base name and is still accepted. The long name keeps
// its case, the extension does not.
TEST(ParseListingLine, SplitsTheLongNameAtItsLastDot) {
  static const struct {
    const char* lastPart;
    const char* longName;  // nullptr: rejected
    const char* extension;
    const char* baseName;
  } cases[] = {
      {"photo.jpg", "photo.jpg", "jpg", "photo"},
      {"PHOTO.JPG", "PHOTO.JPG", "jpg", "PHOTO"},
      {"Photo.Jpeg", "Photo.Jpeg", "jpeg", "Photo"},
      {"beach day.gif", "day.gif", "gif", "day"},
      {"old.backup.gif", "old.backup.gif", "gif", "old.backup"},
      {".gif", ".gif", "gif", ""},
      {"GiF.GiF", "GiF.GiF", "gif", "GiF"},
      {"photo.jpe", nullptr, nullptr, nullptr},
      {"photo.jpg.bak", nullptr, nullptr, nullptr},
      {"photo.", nullptr, nullptr, nullptr},
      {"photo", nullptr, nullptr, nullptr},
      {"photo.jpg   ", nullptr, nullptr, nullptr},
      {"photo.gifs", nullptr, nullptr, nullptr},
      {"photo.\xC7IF", nullptr, nullptr, nullptr},  // only A-Z are lower-cased
  };
  // This prefix alone brings four runs of spaces, behind JPG, the size, the date and the time. The
  // count is therefore met in each row, and only the last part decides.
  const std::string prefix = "PHOTO~1  JPG        12,345  06-09-95 12:00a ";
  for (const auto& c : cases) {
    const std::string line = prefix + c.lastPart;
    if (c.longName == nullptr) {
      EXPECT_FALSE(parseListingLine(line).has_value()) << line;
      continue;
    }
    // The struct holds bare pointers, so line has to outlive the call; a temporary string in its
    // place would leave them dangling if the struct were kept.
    expectAccepted({line.c_str(), "PHOTO~1.JPG", c.longName, c.extension, c.baseName});
  }
}

}  // namespace
}  // namespace tw
