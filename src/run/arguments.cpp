#include "run/arguments.h"

#include <string>

#include "os/paths.h"
#include "platform/console.h"
#include "run/run_sequence.h"
#include "scan/check.h"

namespace tw {

namespace {

constexpr std::string_view kHelpBeforeOptions =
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
    "\n";

constexpr std::string_view kHelpAfterOptions =
    "\n"
    "Rückgabewert der erweiterten Prüfung: 0 alles in Ordnung, 1 etwas blieb\n"
    "(oder würde mit -n geändert), 2 Aufruf- oder Zugriffsfehler.\n"
    "\n"
    "Anleitung und Hinweise: man typwacht\n";

// An option's line: its short form (or room for one), its long form and
// value, and what it does from the same column on.
std::string optionLine(const scan::OptionRow& row) {
  constexpr std::size_t kFormsWidth = 14;
  std::string forms = "--" + std::string(row.name);
  if (!row.value.empty()) forms += " " + std::string(row.value);
  if (forms.size() < kFormsWidth) forms.append(kFormsWidth - forms.size(), ' ');
  const std::string letter = row.letter != '\0' ? std::string{'-', row.letter, ',', ' '} : "    ";
  return "  " + letter + forms + " " + std::string(row.help) + "\n";
}

// `text` with each LF as the system's text ends its lines.
std::string withLineEnds(std::string_view text) {
  std::string ended;
  for (const char c : text) {
    if (c == '\n')
      ended += os::kTextLineEnd;
    else
      ended += c;
  }
  return ended;
}

std::string helpText() {
  std::string text(kHelpBeforeOptions);
  for (const scan::OptionRow& row : scan::kOptionTable) text += optionLine(row);
  text += kHelpAfterOptions;
  return withLineEnds(text);
}

const std::string kHelpTextMade = helpText();

// The banner's version line, so that both say the same; ended as the
// system's text is, not as the classic run's screen.
const std::string kVersionLine = std::string(kBannerVersion) + std::string(os::kTextLineEnd);

}  // namespace

const std::string_view kHelpText = kHelpTextMade;
const std::string_view kVersionText = kVersionLine;

CommandLineAnswer answerCommandLine(std::span<const char* const> arguments) {
  CommandLineAnswer answer;
  if (arguments.empty() || (arguments.size() == 1 && std::string_view(arguments[0]) == "--")) {
    answer.run = true;
    return answer;
  }
  scan::CommandLine line = scan::readCommandLine(arguments);
  switch (line.ask) {
    case scan::CommandLine::Ask::kHelp: answer.text = kHelpText; break;
    case scan::CommandLine::Ask::kVersion: answer.text = kVersionText; break;
    case scan::CommandLine::Ask::kUsageError:
      answer.exitStatus = kExitRefused;
      answer.stream = 2;
      answer.text = line.error + std::string(scan::kTextLineEnd);
      break;
    case scan::CommandLine::Ask::kCheck:
      answer.check = true;
      answer.options = std::move(line.options);
      break;
  }
  return answer;
}

}  // namespace tw
