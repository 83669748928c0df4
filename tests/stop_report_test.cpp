/*
 * Pins the exact bytes a run leaves on the terminal when it fails, waits for a key or is
 * interrupted. Each test past the message table builds a Console on a FakeTerminal, which gathers
 * the output in out and counts the keys waited for. The report tests first print some text and
 * then clear out, so the comparison sees only what the report adds, while the Console goes on from
 * the line it was on.
 */
#include "run/stop_report.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace tw {
namespace {

using testing::FakeTerminal;

TEST(FailureReport, EveryMessageIsSpelledExactly) {
  static const struct {
    FailureCode code;
    int number;
    const char* text;
  } cases[] = {
      {FailureCode::kIllegalFunctionCall, 5, "Unzulässiger Funktionsaufruf"},
      {FailureCode::kOutOfMemory, 7, "Speicherkapazität reicht nicht aus"},
      {FailureCode::kOutOfStringSpace, 14, "Platz für Zeichenkette nicht ausreichend"},
      {FailureCode::kBadFileNameOrNumber, 52, "Falscher Dateiname oder Dateinummer"},
      {FailureCode::kFileNotFound, 53, "Datei nicht gefunden"},
      {FailureCode::kDeviceIoError, 57, "Geräte-E/A-Fehler"},
      {FailureCode::kInputPastEnd, 62, "Eingabe nach Dateiende"},
      {FailureCode::kBadRecordNumber, 63, "Falsche Datensatznummer"},
      {FailureCode::kBadFileName, 64, "Unzulässiger Dateiname"},
      {FailureCode::kTooManyFiles, 67, "Zu viele Dateien"},
      {FailureCode::kPermissionDenied, 70, "Zugriff nicht gestattet"},
      {FailureCode::kDiskNotReady, 71, "Diskette nicht bereit"},
      {FailureCode::kDiskMediaError, 72, "Datenträgerfehler"},
      {FailureCode::kPathFileAccessError, 75, "Pfad-/Datei-Zugriffsfehler"},
      {FailureCode::kPathNotFound, 76, "Pfad nicht gefunden"},
  };
  for (const auto& c : cases) {
    // The enumerator's value is itself the failure number, so renumbering the enum breaks this
    // line.
    EXPECT_EQ(static_cast<int>(c.code), c.number) << c.text;
    EXPECT_EQ(messageText(c.code), c.text) << c.number;
  }
}

TEST(FailureReport, FollowsAnOpenLineDirectlyAndAFinishedLineAfterAnEmptyOne) {
  const std::string report =
      "Datei nicht gefunden in Zeile Keine Zeilennummer in Modul TYPWACHT an Adresse 0001:002A\r\n";
  // Both passes expect the same bytes, but the leading line break does different work: after print
  // it ends the open line, after printLine it leaves an empty one.
  for (bool open : {true, false}) {
    FakeTerminal terminal;
    Console console(terminal);
    if (open)
      console.print("Pruefen der jpg");
    else
      console.printLine("Pruefen der jpg, jpeg und gif Dateien.");
    terminal.out.clear();
    writeFailureReport(console, FailureCode::kFileNotFound, Place{0x0001, 0x002A});
    EXPECT_EQ(terminal.out, "\r\n" + report) << open;
    endAfterStop(console);  // redirected: no prompt, no key
    // Since out is not cleared after the report, equality here shows that endAfterStop added
    // nothing.
    EXPECT_EQ(terminal.out, "\r\n" + report);
    EXPECT_EQ(terminal.keysWaited, 0);
  }
}

TEST(FailureReport, IsOneLineEvenPastEightyColumns) {
  FakeTerminal terminal;
  Console console(terminal);
  // The report is 83 characters long and must still come out unbroken; the 70 characters before it
  // only cost the one leading line break.
  console.print(std::string(70, 'x'));
  terminal.out.clear();
  writeFailureReport(console, FailureCode::kTooManyFiles, Place{0xABCD, 0x00EF});
  EXPECT_EQ(terminal.out,
            "\r\nZu viele Dateien in Zeile Keine Zeilennummer in Modul TYPWACHT an Adresse ABCD:00EF\r\n");
}

TEST(EndAfterStop, PromptsOnlyWhenInputAndOutputAreBothTheConsole) {
  static const struct {
    bool in, out, prompts;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const auto& c : cases) {
    FakeTerminal terminal;
    terminal.stdinConsole = c.in;
    terminal.stdoutConsole = c.out;
    Console console(terminal);
    endAfterStop(console);
    // Where a prompt is due, it has a line break on both sides, even with nothing written before
    // it; otherwise out stays empty.
    EXPECT_EQ(terminal.out, c.prompts ? "\r\nBeliebige Taste zum Fortsetzen drücken\r\n" : "") << c.in << c.out;
    EXPECT_EQ(terminal.keysWaited, c.prompts ? 1 : 0);
  }
}

TEST(Interruption, ContinuesTheLineWithoutLineBreaks) {
  FakeTerminal terminal;
  terminal.stdinConsole = true;
  Console console(terminal);
  console.print("Pruefen der jpg");
  writeInterruption(console);
  // The earlier text stays in out on purpose: it shows the mark directly after "jpg", with no line
  // break before or after.
  EXPECT_EQ(terminal.out, "Pruefen der jpg*Unterbrochen*");
  EXPECT_EQ(terminal.typeAheadDiscards, 1);
}

}  // namespace
}  // namespace tw
