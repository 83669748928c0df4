/*
 * Checks the two strings built from a listing entry and a detected picture type: the line shown
 * for a file and the ren command that gives it the extension of its type. Each test walks a table
 * of cases, hands an entry and a type to the builders and compares the results with text or
 * lengths worked out by hand. A line is a name column of 20 characters, a type column of 6 and,
 * for a mislabelled file, one or two messages. No state passes from one test to the next.
 */
#include "check/report.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// These texts are written out again here, so a changed wording fails the tests. Their lengths, 30
// and 27 characters, go into the totals of 56 and 83 expected below.
constexpr const char* kMislabelled = "Dateityp falsch ausgezeichnet!";
constexpr const char* kUnknown = "*** was ist das denn??? ***";

// The short name is the same for every entry made here and turns up in no expected string: the
// line and the command are built from the long name's parts.
ListingEntry entryOf(std::string longName, std::string extension, std::string baseName) {
  return ListingEntry{"X.JPG", std::move(longName), std::move(extension), std::move(baseName)};
}

TEST(ReportLine, FollowsTheOutcomeOfTypeAndExtension) {
  const std::string gif = "bild.gif            GIF   ";
  const std::string jpg = "bild.jpg            JPG   ";
  // Three extensions against three types. A jpeg file holding a JPG is the odd case: it is not
  // mislabelled, yet its command still shortens the extension to jpg. The command is built
  // whatever the line says, even when both names are equal.
  static const struct {
    std::string longName, extension;
    DetectedType type;
    std::string line;
    bool mislabelled;
    std::string command;
  } cases[] = {
      {"bild.gif", "gif", DetectedType::kGif, gif, false, "ren bild.gif bild.gif >nul"},
      {"bild.jpg", "jpg", DetectedType::kGif, "bild.jpg            GIF   " + std::string(kMislabelled), true,
       "ren bild.jpg bild.gif >nul"},
      {"bild.jpeg", "jpeg", DetectedType::kGif, "bild.jpeg           GIF   " + std::string(kMislabelled), true,
       "ren bild.jpeg bild.gif >nul"},
      {"bild.gif", "gif", DetectedType::kJpg, "bild.gif            JPG   " + std::string(kMislabelled), true,
       "ren bild.gif bild.jpg >nul"},
      {"bild.jpg", "jpg", DetectedType::kJpg, jpg, false, "ren bild.jpg bild.jpg >nul"},
      {"bild.jpeg", "jpeg", DetectedType::kJpg, "bild.jpeg           JPG   ", false, "ren bild.jpeg bild.jpg >nul"},
      {"bild.gif", "gif", DetectedType::kUnknown, "bild.gif            ???   " + std::string(kUnknown) + kMislabelled,
       true, "ren bild.gif bild.??? >nul"},
      {"bild.jpg", "jpg", DetectedType::kUnknown, "bild.jpg            ???   " + std::string(kUnknown) + kMislabelled,
       true, "ren bild.jpg bild.??? >nul"},
      {"bild.jpeg", "jpeg", DetectedType::kUnknown, "bild.jpeg           ???   " + std::string(kUnknown) + kMislabelled,
       true, "ren bild.jpeg bild.??? >nul"},
  };
  for (const auto& c : cases) {
    const ListingEntry entry = entryOf(c.longName, c.extension, "bild");
    const std::string tag = c.longName + " as " + std::string(typeText(c.type));
    const ReportLine line = buildReportLine(entry, c.type);
    EXPECT_EQ(line.text, c.line) << tag;
    EXPECT_EQ(line.mislabelled, c.mislabelled) << tag;
    // 20 + 6 = 26 for a correct name, 26 + 30 = 56 with one message, 26 + 27 + 30 = 83 with both.
    // Bytes equal characters here because these names are plain ASCII.
    EXPECT_EQ(line.text.size(), !c.mislabelled ? 26u : c.type == DetectedType::kUnknown ? 83u : 56u) << tag;
    // Length alone must tell the two outcomes apart, so the threshold has to lie from 26 to 55.
    EXPECT_EQ(line.text.size() > kReportThreshold, c.mislabelled) << tag;
    EXPECT_EQ(buildRenameCommand(entry, c.type), c.command) << tag;
  }
}

// The line keeps the name's case and cuts it at 20 characters, while the command carries the whole
// name with ASCII letters in lower case. Bytes from 0x80 up pass through unchanged in both.
TEST(ReportLine, KeepsNameColumnAtTwentyAndCaseOnlyInTheLine) {
  static const struct {
    const char* label;
    ListingEntry entry;
    DetectedType type;
    std::string line;
    std::string command;
  } cases[] = {
      {"20 characters",
       {"A.JPG", "abcdefghijklmnop.jpg", "jpg", "abcdefghijklmnop"},
       DetectedType::kGif,
       std::string("abcdefghijklmnop.jpgGIF   ") + kMislabelled,
       "ren abcdefghijklmnop.jpg abcdefghijklmnop.gif >nul"},
      {"longer",
       {"A.GIF", "ein_sehr_langer_name_2026.gif", "gif", "ein_sehr_langer_name_2026"},
       DetectedType::kJpg,
       std::string("ein_sehr_langer_nameJPG   ") + kMislabelled,
       "ren ein_sehr_langer_name_2026.gif ein_sehr_langer_name_2026.jpg >nul"},
      {"mixed case",
       {"N.GIF", "Notiz.GIF", "gif", "Notiz"},
       DetectedType::kUnknown,
       std::string("Notiz.GIF           ???   ") + kUnknown + kMislabelled,
       "ren notiz.gif notiz.??? >nul"},
      {"byte >= 0x80",
       {"A.JPG", "\xC4pfel-\xDC.JPG", "jpg", "\xC4pfel-\xDC"},
       DetectedType::kGif,
       std::string("\xC4pfel-\xDC.JPG         GIF   ") + kMislabelled,
       "ren \xC4pfel-\xDC.jpg \xC4pfel-\xDC.gif >nul"},
      {"jpeg to gif",
       {"A.JPE", "Foto.JPEG", "jpeg", "Foto"},
       DetectedType::kGif,
       std::string("Foto.JPEG           GIF   ") + kMislabelled,
       "ren foto.jpeg foto.gif >nul"},
  };
  for (const auto& c : cases) {
    const ReportLine line = buildReportLine(c.entry, c.type);
    EXPECT_EQ(line.text, c.line) << c.label;
    EXPECT_TRUE(line.mislabelled) << c.label;
    EXPECT_EQ(buildRenameCommand(c.entry, c.type), c.command) << c.label;
  }
}

// The name column counts characters wherever the line goes: a UTF-8 name
// is padded to 20 of them and cut after its 20th whole character, never
// inside one; a byte that is no part of a character counts one.
TEST(ReportLine, TheNameColumnCountsCharacters) {
  // Some literals are split after a hex escape because a following letter such as e or b would be
  // read as another hex digit.
  static const struct {
    const char* label;
    std::string longName;
    std::string column;  // the first part of the line, before the type
  } cases[] = {
      {"sharp s", "Stra\xC3\x9F" "e.jpg", "Stra\xC3\x9F" "e.jpg" + std::string(10, ' ')},
      {"20th character an umlaut", "abcdefghijklmnopqrs\xC3\xA4xyz.jpg", "abcdefghijklmnopqrs\xC3\xA4"},
      {"four-byte characters", std::string(25, 'x').replace(0, 1, "\xF0\x9F\x93\xB7"),
       "\xF0\x9F\x93\xB7" + std::string(19, 'x')},
      {"a byte of no character counts one", "\xC4pfel.jpg", "\xC4pfel.jpg" + std::string(11, ' ')},
      {"a character cut short by the 21st byte", std::string(19, 'a') + "\xE2\x82" + "b.jpg",
       std::string(19, 'a') + "\xE2"},
  };
  for (const auto& c : cases) {
    const ListingEntry entry = entryOf(c.longName, "jpg", "x");
    const ReportLine line = buildReportLine(entry, DetectedType::kGif);
    EXPECT_EQ(line.text, c.column + "GIF   " + kMislabelled) << c.label;
    // The length counts characters, not bytes: the line for the sharp s name has 57 bytes but a
    // length of 56.
    EXPECT_EQ(line.length, 56u) << c.label;
    const ReportLine correct = buildReportLine(entry, DetectedType::kJpg);
    EXPECT_EQ(correct.length, 26u) << c.label;
    EXPECT_LE(correct.length, kReportThreshold) << c.label;
  }
}

// The fixed parts, "ren ", the space between the names and " >nul", make 10. From jpeg to gif the
// new name is one character shorter, which leaves 9.
TEST(RenameCommand, IsTwiceTheNameAndTenOrNineLong) {
  static const struct {
    const char* extension;
    DetectedType type;
    std::size_t extra;
  } cases[] = {{"gif", DetectedType::kJpg, 10}, {"jpg", DetectedType::kGif, 10}, {"jpeg", DetectedType::kGif, 9}};
  for (const auto& c : cases) {
    for (std::size_t length : {5u, 57u, 58u}) {
      const std::string extension = c.extension;
      // The subtraction is unsigned, so a length must be at least the extension plus its dot.
      // Length 5 with jpeg just fits and gives an empty base name.
      const std::string base(length - extension.size() - 1, 'q');
      const ListingEntry entry{"Q.X", base + "." + extension, extension, base};
      EXPECT_EQ(buildRenameCommand(entry, c.type).size(), 2 * length + c.extra) << c.extension << " " << length;
    }
  }
}

}  // namespace
}  // namespace tw
