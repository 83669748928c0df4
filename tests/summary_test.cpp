/*
 * Checks the closing line of a run and the deletion of the listing that follows it. A tally goes
 * through printSummary on fake devices, and the tests read back the terminal's output, the
 * folder's log and the code of a stop. The line comes first and the deletion second, so a failed
 * deletion still leaves the whole line on the screen. Number formatting is tested by itself, since
 * large counts change their form.
 */
#include "run/summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/failure.h"
#include "fakes.h"

namespace tw {
namespace {

using testing::FakeCommandRunner;
using testing::FakeFolder;
using testing::FakeTerminal;

// Up to 9'999'999 the digits stand in full; from there on the number is rounded to seven digits,
// halves going up, and trailing zeros are dropped. So 10'000'005 is 1.0000005 and becomes
// 1.000001E+07, while 99'999'995 carries over into 1E+08.
TEST(NumberText, HasASignPositionAndSevenSignificantDigitsFromTenMillion) {
  static const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {3, " 3"},
      {1234, " 1234"},
      {9'999'999, " 9999999"},
      {10'000'000, " 1E+07"},
      {12'345'678, " 1.234568E+07"},
      {16'777'216, " 1.677722E+07"},
      {99'999'995, " 1E+08"},
      {99'999'994, " 9.999999E+07"},
      {10'000'005, " 1.000001E+07"},
      {123'456'750'000, " 1.234568E+11"},
      {9'223'372'036'854'775'808u, " 9.223372E+18"},
      {18'446'744'073'709'551'615u, " 1.844674E+19"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberText(c.n), c.text) << c.n;
}

struct Rig {
  FakeTerminal terminal;
  std::optional<Console> console;
  std::optional<FakeCommandRunner> commands;
  FakeFolder folder;
  std::optional<Platform> platform;

  // The optional members let the terminal's column be set before the console is built on it. The
  // listing is added because printSummary stops when there is none to delete.
  explicit Rig(std::optional<int> column = std::nullopt) {
    terminal.column = column;
    console.emplace(terminal);
    commands.emplace(*console);
    platform.emplace(Platform{*console, *commands, folder, folder});
    folder.add("typwacht.qua", "listing");
  }
  std::optional<int> summarize(const RunTally& tally) {
    try {
      printSummary(*platform, tally);
    } catch (const FailureStop& stop) {
      return static_cast<int>(stop.code());
    }
    return std::nullopt;
  }
};

// The tally holds the files, the GIFs, the JPGs and the corrected files, in that order. A kind
// with count 0 is left out, and without both kinds the parentheses go too, but the blank before
// them stays: "0 Dateien  in Ordnung." The total has no singular form, the corrected count has
// one.
TEST(PrintSummary, WritesTheWorkedExamplesAndDeletesTheListing) {
  static const struct {
    RunTally tally;
    const char* line;
  } cases[] = {
      {{5, 3, 2, 0}, "5 Dateien (GIFs: 3, JPGs: 2) in Ordnung."},
      {{5, 3, 2, 1}, "5 Dateien (GIFs: 3, JPGs: 2), davon wurde 1 Datei korrigiert."},
      {{5, 3, 2, 2}, "5 Dateien (GIFs: 3, JPGs: 2), davon wurden 2 Dateien korrigiert."},
      {{4, 4, 0, 0}, "4 Dateien (GIFs: 4) in Ordnung."},
      {{2, 0, 2, 1}, "2 Dateien (JPGs: 2), davon wurde 1 Datei korrigiert."},
      {{0, 0, 0, 0}, "0 Dateien  in Ordnung."},
      {{1, 0, 0, 1}, "1 Dateien , davon wurde 1 Datei korrigiert."},
      {{3, 0, 0, 0}, "3 Dateien  in Ordnung."},
      {{1, 1, 1, 0}, "1 Dateien (GIFs: 1, JPGs: 1) in Ordnung."},
      {{10'000'000, 0, 0, 0}, "1E+07 Dateien  in Ordnung."},
  };
  for (const auto& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.summarize(c.tally), std::nullopt) << c.line;
    EXPECT_EQ(rig.terminal.out, std::string(c.line) + "\r\n");
    EXPECT_EQ(rig.folder.log, (std::vector<std::string>{"remove typwacht.qua"})) << c.line;
    EXPECT_TRUE(rig.folder.files.empty()) << c.line;
  }
}

TEST(PrintSummary, PutsEachPieceOnTheLineAsOneText) {
  // With 70 characters on the line "5 Dateien " fills it to column 80, and
  // "(GIFs: 3" then starts a new line as a whole.
  Rig rig(70);
  EXPECT_EQ(rig.summarize(RunTally{5, 3, 2, 0}), std::nullopt);
  EXPECT_EQ(rig.terminal.out, "5 Dateien \r\n(GIFs: 3, JPGs: 2) in Ordnung.\r\n");
}

// The listing that Rig adds is cleared first, so that only the upper-case name is there to be
// found.
TEST(PrintSummary, FindsTheListingAlsoInUpperCase) {
  Rig rig;
  rig.folder.files.clear();
  rig.folder.add("TYPWACHT.QUA", "listing");
  EXPECT_EQ(rig.summarize(RunTally{}), std::nullopt);
  EXPECT_TRUE(rig.folder.files.empty());
}

// A missing listing stops with 53, a read-only one with 75.
TEST(PrintSummary, StopsAfterTheLineWhenTheListingCannotBeDeleted) {
  static const struct {
    const char* label;
    bool present, readOnly;
    int code;
  } cases[] = {{"vanished", false, false, 53}, {"read-only", true, true, 75}};
  for (const auto& c : cases) {
    Rig rig;
    rig.folder.files.clear();
    if (c.present) rig.folder.add("typwacht.qua", "listing", c.readOnly);
    EXPECT_EQ(rig.summarize(RunTally{2, 0, 2, 1}), c.code) << c.label;
    EXPECT_EQ(rig.terminal.out, "2 Dateien (JPGs: 2), davon wurde 1 Datei korrigiert.\r\n") << c.label;
    EXPECT_EQ(rig.console->lineCount(), 0) << c.label;
  }
}

}  // namespace
}  // namespace tw
