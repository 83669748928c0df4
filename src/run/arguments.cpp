#include "run/arguments.h"

#include <string>

#include "platform/console.h"
#include "run/run_sequence.h"
#include "scan/check.h"

namespace tw {

namespace {

constexpr std::string_view kHelpBeforeOptions =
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
    "\r\n";

constexpr std::string_view kHelpAfterOptions =
    "\r\n"
    "Rückgabewert der erweiterten Prüfung: 0 alles in Ordnung, 1 etwas blieb\r\n"
    "(oder würde mit -n geändert), 2 Aufruf- oder Zugriffsfehler.\r\n"
    "\r\n"
    "Anleitung und Hinweise: man typwacht\r\n";

// An option's line: its short form (or room for one), its long form and
// value, and what it does from the same column on.
std::string optionLine(const scan::OptionRow& row) {
  constexpr std::size_t kFormsWidth = 14;
  std::string forms = "--" + std::string(row.name);
  if (!row.value.empty()) forms += " " + std::string(row.value);
  if (forms.size() < kFormsWidth) forms.append(kFormsWidth - forms.size(), ' ');
  const std::string letter = row.letter != '\0' ? std::string{'-', row.letter, ',', ' '} : "    ";
  return "  " + letter + forms + " " + std::string(row.help) + "\r\n";
}

std::string helpText() {
  std::string text(kHelpBeforeOptions);
  for (const scan::OptionRow& row : scan::kOptionTable) text += optionLine(row);
  text += kHelpAfterOptions;
  return text;
}

const std::string kHelpTextMade = helpText();

// The banner's version line, so that both say the same.
const std::string kVersionLine = std::string(kBannerVersion) + std::string(kLineEnd);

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
