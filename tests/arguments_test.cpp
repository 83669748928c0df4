#include "run/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts.h"

namespace tw {
namespace {

// The two faces: nothing (or a lone "--") is the classic run; help and the
// version are answered; an unknown option is a usage error; every other
// command line is the extended check.
TEST(CommandLine, NoArgumentIsTheClassicRunAndAnythingElseTheExtendedCheck) {
  enum Expect { kRun, kHelp, kVersion, kCheck, kUsageError };
  static const struct {
    std::vector<const char*> arguments;
    Expect expect;
  } cases[] = {
      {{}, kRun},
      {{"--"}, kRun},
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--version"}, kVersion},
      {{"--version", "--help"}, kHelp},
      {{"-h", "--version"}, kHelp},
      {{"--version", "--version"}, kVersion},
      {{"--help", "--"}, kHelp},
      {{"-hh"}, kHelp},
      // Help and version win over operands and options of the check.
      {{"--help", "Bilder"}, kHelp},
      {{"Bilder", "--version"}, kVersion},
      {{"-nr", "-h"}, kHelp},
      // What a user means as the folder or the pictures to check.
      {{"/home/anna/Bilder"}, kCheck},
      {{"."}, kCheck},
      {{"urlaub.jpg", "strand.gif"}, kCheck},
      {{"*.jpg"}, kCheck},
      {{""}, kCheck},
      {{"-"}, kCheck},
      {{"--", "--help"}, kCheck},
      {{"--", "Bilder"}, kCheck},
      {{"--", "--"}, kCheck},
      {{"help"}, kCheck},
      {{"/?"}, kCheck},
      {{"-n"}, kCheck},
      {{"-v"}, kCheck},
      // Near misses are usage errors, wherever they stand.
      {{"--hel"}, kUsageError},
      {{"--HELP"}, kUsageError},
      {{"-H"}, kUsageError},
      {{"-V"}, kUsageError},
      {{"--help=1"}, kUsageError},
      {{"--version "}, kUsageError},
      {{"Bilder", "-x"}, kUsageError},
      {{"-x", "--help"}, kUsageError},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.arguments) line += std::string(" [") + a + "]";
    const CommandLineAnswer answer = answerCommandLine(c.arguments);
    EXPECT_EQ(answer.run, c.expect == kRun) << line;
    EXPECT_EQ(answer.check, c.expect == kCheck) << line;
    if (c.expect == kRun || c.expect == kCheck) continue;
    EXPECT_EQ(answer.exitStatus, c.expect == kUsageError ? 2 : 0) << line;
    EXPECT_EQ(answer.stream, c.expect == kUsageError ? 2 : 1) << line;
    if (c.expect == kHelp) {
      EXPECT_EQ(answer.text, helpText()) << line;
    } else if (c.expect == kVersion) {
      EXPECT_EQ(answer.text, kVersionText) << line;
    } else {
      EXPECT_TRUE(answer.text.starts_with("typwacht: ")) << line << answer.text;
    }
  }
}

// `text` with its LFs as the system's text ends lines.
std::string withSystemLineEnds(std::string_view text) {
  std::string ended;
  for (const char c : text) {
#ifdef _WIN32
    if (c == '\n') ended += '\r';
#endif
    ended += c;
  }
  return ended;
}

// The help, option lines and all, word for word and byte for byte.
TEST(CommandLine, TheHelpIsWordForWordAsUsersKnowIt) {
  EXPECT_EQ(helpText(), withSystemLineEnds(
            "Aufruf: typwacht\n"
            "   oder: typwacht [OPTION]... [ORDNER|DATEI]...\n"
            "\n"
            "Ohne Argumente: der klassische Lauf. Prüft jede *.gif-, *.jpg- und\n"
            "*.jpeg-Datei im aktuellen Ordner an ihren ersten zehn Bytes, meldet falsch\n"
            "ausgezeichnete Bilder und benennt sie um, löscht leere Bilddateien und\n"
            "schließt mit einer Zusammenfassung:\n"
            "  cd ~/Bilder && typwacht\n"
            "\n"
            "Mit Ordnern, Dateien oder Optionen: die erweiterte Prüfung. Sie erkennt\n"
            "JPEG, GIF, PNG, WebP, BMP, TIFF, HEIF/HEIC, AVIF, JPEG XL, JPEG 2000, ICO,\n"
            "PSD, SVG, Kamera-Rohdaten und Videos (MP4, QuickTime, WebM) am Inhalt,\n"
            "benennt Bilder mit falscher Endung um (der Name bleibt, nur die Endung\n"
            "wechselt; Begleitdateien wie BILD.JPG.xmp und die von Google Takeout gehen\n"
            "mit), ersetzt nie einen vorhandenen Namen und meldet unbekannten Inhalt,\n"
            "ohne ihn anzufassen. Rohdaten und Videos unter ihren eigenen Endungen\n"
            "bleiben, wie sie sind. Ohne ORDNER prüft sie den aktuellen Ordner; ein\n"
            "Probelauf nennt am Ende den Befehl, der ausführt, was er zeigte.\n"
            "  typwacht -n ~/Bilder         zeigen, was geschähe, nichts ändern\n"
            "  typwacht -r ~/Bilder         auch alle Unterordner prüfen\n"
            "  typwacht IMG_0001.JPG        nur diese Datei prüfen\n"
            "  typwacht --json -r . | jq .  Ergebnis als JSON Lines für Skripte\n"
            "\n"
            "  -n, --dry-run      nichts umbenennen oder löschen, nur sagen, was geschähe\n"
            "  -r, --recursive    auch Unterordner prüfen (ohne Verweisen zu folgen)\n"
            "  -v, --verbose      auch Dateien in Ordnung und übersprungene zeigen\n"
            "      --json         JSON Lines statt des Textberichts\n"
            "      --hidden       auch Dateien und Ordner prüfen, deren Name mit . beginnt\n"
            "      --delete-empty leere Bilddateien löschen\n"
            "  -j, --jobs N       N Dateien zugleich lesen (Vorgabe: Kerne, höchstens 64)\n"
            "  -h, --help         diese Hilfe zeigen\n"
            "      --version      die Versionszeile zeigen\n"
            "\n"
            "Rückgabewert der erweiterten Prüfung: 0 alles in Ordnung, 1 etwas blieb\n"
            "(oder würde mit -n geändert), 2 Aufruf- oder Zugriffsfehler.\n"
            "\n"
            "Anleitung und Hinweise: man typwacht\n"));
}

// The operands reach the check as they were given, "--" and all after it
// included.
TEST(CommandLine, TheCheckGetsItsOperandsAsGiven) {
  const std::vector<const char*> arguments{"-n", "Bilder", "--", "-r", ""};
  const CommandLineAnswer answer = answerCommandLine(arguments);
  ASSERT_TRUE(answer.check);
  EXPECT_TRUE(answer.options.dryRun);
  EXPECT_FALSE(answer.options.recursive);
  EXPECT_EQ(answer.options.operands, (std::vector<std::string>{"Bilder", "-r", ""}));
}

// Help and version end their lines as the system's text does (LF on
// POSIX, CR LF on Windows; the classic run keeps its CR LF); a usage error
// is a single line, ended the same way.
TEST(CommandLine, TextsEndTheirLinesAsTheSystemDoesAndAUsageErrorIsOneLine) {
#ifdef _WIN32
  EXPECT_EQ(kVersionText, "Version 1.0.0 fuer Windows\r\n");
  const std::string_view lineEnd = "\r\n";
#else
  EXPECT_EQ(kVersionText, "Version 1.0.0 fuer POSIX-Systeme\n");
  const std::string_view lineEnd = "\n";
#endif
  const std::string help = helpText();
  for (const std::string_view text : {std::string_view(help), kVersionText}) {
    ASSERT_TRUE(text.ends_with(lineEnd)) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n') {
        EXPECT_EQ(at > 0 && text[at - 1] == '\r', lineEnd == "\r\n") << at << ": " << text;
      } else if (text[at] == '\r') {
        EXPECT_TRUE(lineEnd == "\r\n" && at + 1 < text.size() && text[at + 1] == '\n') << at << ": " << text;
      }
    }
  }
  const std::vector<const char*> arguments{"--bunt"};
  const std::string error = answerCommandLine(arguments).text;
  EXPECT_TRUE(error.ends_with(lineEnd)) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

}  // namespace
}  // namespace tw
