// Whole runs of the built typwacht with the real typwacht-cmd in temporary
// folders, output redirected, compared byte for byte.
#include <gtest/gtest.h>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

// True when `out` is `before`, an empty line and the failure report of
// `message`.
bool endsInStop(const std::string& out, const std::string& before, const std::string& message) {
  // When `before` breaks off in the middle of a line, this CR LF only ends that line; when
  // `before` already ends in CR LF, it makes the empty line.
  std::string head = before + "\r\n" + message + kStopTail;
  // The 11 is the nine-character position, such as 0002:0001, plus CR LF. The position varies, so
  // only its form is checked. The size test comes first because substr throws when `out` is
  // shorter than `head`.
  return out.size() == head.size() + 11 && out.compare(0, head.size(), head) == 0 &&
         isPositionToken(std::string_view(out).substr(head.size(), 9)) && out.ends_with("\r\n");
}

// The report pads the name to 20 columns: "urlaub.jpg" has 10 characters and gets 10 blanks. The
// total reads "Dateien" even for one file, while the corrected count switches between "wurde 1
// Datei" and "wurden n Dateien".
TEST(Run, RenamesAJpgThatHoldsAGif) {
  TempFolder folder;
  folder.write("urlaub.jpg", gifBytes());
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  // The comparison covers the whole folder, so it also fails when a run that ends normally leaves
  // one of its own listing files behind.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"urlaub.gif"});
  EXPECT_EQ(folder.read("urlaub.gif"), gifBytes());
}

TEST(Run, EmptyFolderLeavesNothingBehind) {
  TempFolder folder;
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.status, 0);
  // Both blanks belong here: with no GIF and no JPG the bracketed counts are dropped, but the
  // blanks on either side of them stay.
  EXPECT_EQ(run.out, kBanner + kProgress + "0 Dateien  in Ordnung.\r\n");
  EXPECT_TRUE(folder.names().empty());
}

// The first letters run against the expected order, so a run that simply went through the folder
// alphabetically would fail. Correctly named files get no line but are counted: a, c and e are
// GIFs, b and d are JPGs, and three of the five are mislabelled.
TEST(Run, MeetsPicturesInTheOrderJpgGifJpeg) {
  TempFolder folder;
  folder.write("a.jpeg", gifBytes());
  folder.write("b.gif", jfifBytes());
  folder.write("c.jpg", gifBytes());
  folder.write("d.jpg", jfifBytes());
  folder.write("e.gif", gifBytes());
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "c.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "b.gif               JPG   Dateityp falsch ausgezeichnet!\r\n"
                         "a.jpeg              GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "5 Dateien (GIFs: 3, JPGs: 2), davon wurden 3 Dateien korrigiert.\r\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.gif", "b.jpg", "c.gif", "d.jpg", "e.gif"}));
}

// Unknown content counts as corrected although no name changes, and it belongs to neither GIFs nor
// JPGs, so the brackets vanish and the blank before the comma remains.
TEST(Run, UnknownContentIsReportedAndKeepsItsName) {
  TempFolder folder;
  folder.write("Notiz.GIF", "nur ein Text");
  folder.write("bild.jpeg", "auch nur Text");
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "Notiz.GIF           ???   *** was ist das denn??? ***Dateityp falsch ausgezeichnet!\r\n"
                         "bild.jpeg           ???   *** was ist das denn??? ***Dateityp falsch ausgezeichnet!\r\n"
                         "2 Dateien , davon wurden 2 Dateien korrigiert.\r\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"Notiz.GIF", "bild.jpeg"}));
}

// Deletions are silent: three files are counted, one of them as a GIF, and with no mislabelled
// file the summary ends in "in Ordnung". "auch leer.gif" checks that an empty picture with a space
// in its name is deleted too, although the listing shows only "leer.gif".
TEST(Run, EmptyPicturesAreDeletedAndCountedInTheTotalOnly) {
  TempFolder folder;
  folder.write("leer.jpg", "");
  folder.write("auch leer.gif", "");
  folder.write("gut.gif", gifBytes());
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.out, kBanner + kProgress + "3 Dateien (GIFs: 1) in Ordnung.\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"gut.gif"});
}

TEST(Run, ARenameWhoseNewNameIsTakenLeavesBothFiles) {
  TempFolder folder;
  folder.write("a.jpg", gifBytes());
  // The suffix keeps this a GIF for the probe but makes the two files distinguishable, so the
  // content check at the end would notice if a.jpg had replaced it.
  folder.write("a.gif", gifBytes() + "zweites");
  Outcome run = runTypwacht(folder.path());
  // The summary counts the mislabelled file that was found, not a rename that succeeded, so it
  // still says one correction.
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "a.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "2 Dateien (GIFs: 2), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.gif", "a.jpg"}));
  EXPECT_EQ(folder.read("a.gif"), gifBytes() + "zweites");
}

// The listing shows a long name with spaces by its last word only, and the
// rename command is in lower case: where that names another file, the line
// is reported but no other file is ever renamed.
TEST(Run, NeverRenamesAFileOtherThanTheOneExamined) {
#ifdef _WIN32
  GTEST_SKIP() << "two names that differ only in case cannot share a Windows folder";
#endif
  {
    // "beach day.jpg" holds the GIF but is listed as "day.jpg", which is the name of a real JPG
    // here. Carrying out the rename would turn that JPG into day.gif.
    TempFolder folder;
    folder.write("beach day.jpg", gifBytes());
    folder.write("day.jpg", jfifBytes());
    Outcome run = runTypwacht(folder.path());
    EXPECT_EQ(run.out, kBanner + kProgress +
                           "day.jpg             GIF   Dateityp falsch ausgezeichnet!\r\n"
                           "2 Dateien (GIFs: 1, JPGs: 1), davon wurde 1 Datei korrigiert.\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"beach day.jpg", "day.jpg"}));
    EXPECT_EQ(folder.read("day.jpg"), jfifBytes());
  }
  {
    TempFolder folder;  // the upper-case twin holds the GIF: "foto.jpg" names the other one
    folder.write("Foto.jpg", gifBytes());
    folder.write("foto.jpg", jfifBytes());
    Outcome run = runTypwacht(folder.path());
    EXPECT_EQ(run.out, kBanner + kProgress +
                           "Foto.jpg            GIF   Dateityp falsch ausgezeichnet!\r\n"
                           "2 Dateien (GIFs: 1, JPGs: 1), davon wurde 1 Datei korrigiert.\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Foto.jpg", "foto.jpg"}));
  }
  {
    TempFolder folder;  // the lower-case twin holds the GIF: it is the one renamed
    folder.write("Foto.jpg", jfifBytes());
    folder.write("foto.jpg", gifBytes());
    Outcome run = runTypwacht(folder.path());
    EXPECT_EQ(run.out, kBanner + kProgress +
                           "foto.jpg            GIF   Dateityp falsch ausgezeichnet!\r\n"
                           "2 Dateien (GIFs: 1, JPGs: 1), davon wurde 1 Datei korrigiert.\r\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Foto.jpg", "foto.gif"}));
  }
}

// The report keeps the spelling of the listing, while the rename lowers the whole name and not
// just its extension.
TEST(Run, MixedCaseNameIsRenamedInLowerCase) {
  TempFolder folder;
  folder.write("Ferien.JPEG", gifBytes());
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "Ferien.JPEG         GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"ferien.gif"});
}

// Twelve names that share their first six letters get the aliases ~1 to
// ~12. Deleting and renaming the earlier ones during the run must not shift
// the later short names: every file is probed exactly once.
TEST(Run, ShortNamesStayPutWhileEarlierFilesAreDeletedAndRenamed) {
  TempFolder folder;
  std::string expected = kBanner + kProgress;
  std::vector<std::string> after;
  for (int i = 1; i <= 12; ++i) {
    // The leading zero makes alphabetical order match the loop, so the expected report lines can
    // be appended as the files are written.
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    const std::string name = "ferienbild" + number + ".jpg";
    // The remainder picks the fate of each file: 1, 4, 7 and 10 are empty and get deleted, 2, 5, 8
    // and 11 are GIFs to rename, 3, 6, 9 and 12 are proper JPGs. Deletions and renames thus happen
    // between probes all through the run.
    if (i % 3 == 1) {
      folder.write(name, "");
    } else if (i % 3 == 2) {
      folder.write(name, gifBytes());
      // The names have 16 characters, which leaves 4 blanks. A name longer than 20 would wrap the
      // unsigned subtraction.
      expected += name + std::string(20 - name.size(), ' ') + "GIF   Dateityp falsch ausgezeichnet!\r\n";
      after.push_back("ferienbild" + number + ".gif");
    } else {
      folder.write(name, jfifBytes());
      after.push_back(name);
    }
  }
  std::sort(after.begin(), after.end());
  Outcome run = runTypwacht(folder.path());
  // Four deleted, four GIFs and four JPGs make the 12. A short name that moved to another file
  // would skip one or probe one twice and upset these counts.
  EXPECT_EQ(run.out, expected + "12 Dateien (GIFs: 4, JPGs: 4), davon wurden 4 Dateien korrigiert.\r\n");
  EXPECT_EQ(folder.names(), after);
}

TEST(Stop, MissingInterpreterStopsAfterTheFirstProgressPiece) {
  TempFolder folder;
  folder.write("a.jpg", gifBytes());
  Outcome run = runTypwacht(folder.path(), (folder / "kein-interpreter").string());
  EXPECT_EQ(run.status, 0);
  // The progress line is written in pieces, and the first command fails after "Pruefen der jpg".
  // The exit status is 0 even for a run that stops.
  EXPECT_TRUE(endsInStop(run.out, kBanner + "Pruefen der jpg", "Unzulässiger Funktionsaufruf")) << run.out;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.jpg"});
}

// The report the manual pages show as their sample is one a run really
// writes: an interpreter that writes no partial listing leaves the first
// deletion nothing to delete.
TEST(Stop, TheManualPagesSampleIsAReportOfARun) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in interpreter is a shell script";
#endif
  const std::string sample = "Datei nicht gefunden" + kStopTail + "0002:0001";
  TempFolder folder;
  TempFolder aside;
  // The script lies in a folder of its own so that it does not mix with the files under test. It
  // reports success without writing anything, so the progress gets as far as "gif" before the
  // missing listing is noticed.
  aside.write("silent.sh", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(aside / "silent.sh", std::filesystem::perms::owner_all);
  folder.write("a.jpg", gifBytes());
  Outcome run = runTypwacht(folder.path(), (aside / "silent.sh").string());
  EXPECT_EQ(run.out, kBanner + "Pruefen der jpg, jpeg und gif\r\n" + sample + "\r\n");
  for (const char* page : {"/man/typwacht.1", "/man/de/typwacht.1"}) {
    std::ifstream in(std::string(TYPWACHT_SOURCE_DIR) + page, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The line ends around the sample require it to stand on whole lines of the page. A page that
    // cannot be opened gives an empty text and fails here as well.
    EXPECT_NE(text.str().find("\n" + sample + "\n"), std::string::npos) << page;
  }
}

TEST(Stop, ReadOnlyEmptyPictureStopsAndKeepsTheListing) {
  TempFolder folder;
  folder.write("a.jpg", gifBytes());
  folder.write("b.jpg", "");
  // Without the write protection the deletion would succeed and nothing would stop the run, so the
  // test ends here if it cannot be set.
  ASSERT_TRUE(makeReadOnly(folder / "b.jpg"));
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(endsInStop(run.out, kBanner + kProgress + "a.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n",
                         "Pfad-/Datei-Zugriffsfehler"))
      << run.out;
  // a.jpg comes first and keeps its new name: a stop undoes nothing. The joined listing
  // typwacht.qua also stays, unlike after a normal end.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.gif", "b.jpg", "typwacht.qua"}));
}

TEST(Stop, FolderNamedLikeAPictureStopsAtTheOpen) {
  TempFolder folder;
  // The folder matches the gif listing by its name, so the run gets as far as opening it before it
  // fails.
  std::filesystem::create_directory(folder / "album.gif");
  Outcome run = runTypwacht(folder.path());
  EXPECT_TRUE(endsInStop(run.out, kBanner + kProgress, "Pfad-/Datei-Zugriffsfehler")) << run.out;
  EXPECT_TRUE(folder.exists("typwacht.qua"));
}

TEST(Stop, ReadOnlyPictureWithContentIsProbedAndUnchanged) {
  TempFolder folder;
  folder.write("fest.gif", gifBytes());
  ASSERT_TRUE(makeReadOnly(folder / "fest.gif"));
  // Taken after the file is made read-only and before the run, so that a difference later can only
  // come from the run.
  const auto before = fs::last_write_time(folder / "fest.gif");
  Outcome run = runTypwacht(folder.path());
  EXPECT_EQ(run.out, kBanner + kProgress + "1 Dateien (GIFs: 1) in Ordnung.\r\n");
  EXPECT_EQ(fs::last_write_time(folder / "fest.gif"), before);
  EXPECT_EQ(folder.read("fest.gif"), gifBytes());
}

// Listings handed over by a stand-in interpreter: no listing line can reach
// outside the folder.
TEST(Stop, ShortNamesThatLeaveTheFolderAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in interpreter is a shell script";
#endif
  for (std::string name : {"..\\X.JPG", "../X.JPG", "A*.JPG", "X/..JPG"}) {
    TempFolder outside;
    std::filesystem::create_directory(outside / "in");
    // The run takes place in the folder "in", so "../X.JPG" would reach this file. It is empty
    // because the program deletes empty pictures: a name let through would show as a missing
    // X.JPG.
    outside.write("X.JPG", "");
    TempFolder listing;
    // Pads the short name to 13 columns: "..\X.JPG" has 8 characters and gets 5 blanks. The cap at
    // 12 keeps at least one blank and stops the unsigned subtraction from wrapping.
    std::string line =
        name + std::string(13 - std::min<std::size_t>(name.size(), 12), ' ') + "    0  22.12.26  11:37 x.jpg\r\n";
    listing.write("listing.txt", line);
    Outcome run = runIn(outside / "in", {TYPWACHT_BIN},
                        environmentWith({{"COMSPEC", kScripts + "listing-interpreter.sh"},
                                         {"TW_LISTING", (listing / "listing.txt").string()}}));
    EXPECT_TRUE(endsInStop(run.out, kBanner + kProgress, "Unzulässiger Dateiname")) << name << "\n" << run.out;
    EXPECT_TRUE(outside.exists("X.JPG")) << name;
    EXPECT_EQ(outside.names(), (std::vector<std::string>{"X.JPG", "in"})) << name;
  }
}

// A short name of just "." is no name with a dot and more after it: the
// open refuses it as the folder it names.
TEST(Stop, AShortNameOfJustADotIsRefusedAccess) {
#ifdef _WIN32
  GTEST_SKIP() << "the stand-in interpreter is a shell script";
#endif
  TempFolder folder;
  TempFolder listing;
  folder.write("x.jpg", gifBytes());
  // The long name belongs to a real picture, so the stop can only come from the short name. The
  // message also differs from the one for refused names, which shows that "." got as far as the
  // open.
  listing.write("listing.txt", ".                    13  22.12.26  11:37 x.jpg\r\n");
  Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                      environmentWith({{"COMSPEC", kScripts + "listing-interpreter.sh"},
                                       {"TW_LISTING", (listing / "listing.txt").string()}}));
  EXPECT_TRUE(endsInStop(run.out, kBanner + kProgress, "Pfad-/Datei-Zugriffsfehler")) << run.out;
  EXPECT_EQ(folder.read("x.jpg"), gifBytes());
}

// A folder under a partial listing's name is no file to delete.
TEST(Stop, AFolderNamedLikeAPartialListingIsAFileNotFound) {
  TempFolder folder;
  folder.write("a.jpg", gifBytes());
  // With a folder under this name the interpreter cannot write its gif listing. Its own complaint
  // lands in the output too, which is why only the end of the output is compared below.
  std::filesystem::create_directory(folder / "tw-gif.txt");
  Outcome run = runTypwacht(folder.path());
  // The interpreter says why it could not write its listing there.
  EXPECT_TRUE(run.out.ends_with(", jpeg und gif\r\nDatei nicht gefunden" + kStopTail + "0002:0001\r\n")) << run.out;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "tw-gif.txt"));
  EXPECT_EQ(folder.read("a.jpg"), gifBytes());
}

}  // namespace
}  // namespace tw
