#include "run/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      EXPECT_EQ(answer.text, kHelpText) << line;
    } else if (c.expect == kVersion) {
      EXPECT_EQ(answer.text, kVersionText) << line;
    } else {
      EXPECT_TRUE(answer.text.starts_with("typwacht: ")) << line << answer.text;
    }
  }
}

// The help, option lines and all, word for word and byte for byte.
TEST(CommandLine, TheHelpIsWordForWordAsUsersKnowIt) {
  EXPECT_EQ(kHelpText,
            "Aufruf: typwacht\r\n"
            "   oder: typwacht [OPTION]... [ORDNER|DATEI]...\r\n"
            "\r\n"
            "Ohne Argumente: der klassische Lauf. Prüft jede *.gif-, *.jpg- und\r\n"
            "*.jpeg-Datei im aktuellen Ordner an ihren ersten zehn Bytes, meldet falsch\r\n"
            "ausgezeichnete Bilder und benennt sie um, löscht leere Bilddateien und\r\n"
            "schließt mit einer Zusammenfassung:\r\n"
            "  cd ~/Bilder && typwacht\r\n"
            "\r\n"
            "Mit Ordnern, Dateien oder Optionen: die erweiterte Prüfung. Sie erkennt\r\n"
            "JPEG, GIF, PNG, WebP, BMP, TIFF, HEIF/HEIC, AVIF, JPEG XL, JPEG 2000, ICO,\r\n"
            "PSD, SVG, Kamera-Rohdaten und Videos (MP4, QuickTime, WebM) am Inhalt,\r\n"
            "benennt Bilder mit falscher Endung um (der Name bleibt, nur die Endung\r\n"
            "wechselt; Begleitdateien wie BILD.JPG.xmp und die von Google Takeout gehen\r\n"
            "mit), ersetzt nie einen vorhandenen Namen und meldet unbekannten Inhalt,\r\n"
            "ohne ihn anzufassen. Rohdaten und Videos unter ihren eigenen Endungen\r\n"
            "bleiben, wie sie sind. Ohne ORDNER prüft sie den aktuellen Ordner; ein\r\n"
            "Probelauf nennt am Ende den Befehl, der ausführt, was er zeigte.\r\n"
            "  typwacht -n ~/Bilder         zeigen, was geschähe, nichts ändern\r\n"
            "  typwacht -r ~/Bilder         auch alle Unterordner prüfen\r\n"
            "  typwacht IMG_0001.JPG        nur diese Datei prüfen\r\n"
            "  typwacht --json -r . | jq .  Ergebnis als JSON Lines für Skripte\r\n"
            "\r\n"
            "  -n, --dry-run      nichts umbenennen oder löschen, nur sagen, was geschähe\r\n"
            "  -r, --recursive    auch Unterordner prüfen (ohne Verweisen zu folgen)\r\n"
            "  -v, --verbose      auch Dateien in Ordnung und übersprungene zeigen\r\n"
            "      --json         JSON Lines statt des Textberichts\r\n"
            "      --hidden       auch Dateien und Ordner prüfen, deren Name mit . beginnt\r\n"
            "      --delete-empty leere Bilddateien löschen\r\n"
            "  -j, --jobs N       N Dateien zugleich lesen (Vorgabe: Kerne, höchstens 8)\r\n"
            "  -h, --help         diese Hilfe zeigen\r\n"
            "      --version      die Versionszeile zeigen\r\n"
            "\r\n"
            "Rückgabewert der erweiterten Prüfung: 0 alles in Ordnung, 1 etwas blieb\r\n"
            "(oder würde mit -n geändert), 2 Aufruf- oder Zugriffsfehler.\r\n"
            "\r\n"
            "Anleitung und Hinweise: man typwacht\r\n");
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

// Help and version end every line in CR LF, as the classic run's output
// does; a usage error is a single line, ended as the check's lines are.
TEST(CommandLine, TextsEndEveryLineInCrLfAndAUsageErrorIsOneLine) {
  for (const std::string_view text : {kHelpText, kVersionText}) {
    ASSERT_TRUE(text.ends_with("\r\n")) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n') {
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << at << ": " << text;
      } else if (text[at] == '\r') {
        EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << at << ": " << text;
      }
    }
  }
#ifdef _WIN32
  EXPECT_EQ(kVersionText, "Version 1.0.0 fuer Windows\r\n");
  const std::string_view lineEnd = "\r\n";
#else
  EXPECT_EQ(kVersionText, "Version 1.0.0 fuer POSIX-Systeme\r\n");
  const std::string_view lineEnd = "\n";
#endif
  const std::vector<const char*> arguments{"--bunt"};
  const std::string error = answerCommandLine(arguments).text;
  EXPECT_TRUE(error.ends_with(lineEnd)) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

}  // namespace
}  // namespace tw
