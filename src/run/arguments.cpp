#include "run/arguments.h"

#include <string>

#include "platform/console.h"
#include "run/run_sequence.h"

namespace tw {

const std::string_view kHelpText =
    "Aufruf: typwacht\r\n"
    "Prüft jede *.gif-, *.jpg- und *.jpeg-Datei im aktuellen Ordner an ihren\r\n"
    "ersten zehn Bytes, meldet falsch ausgezeichnete Bilder und benennt sie um,\r\n"
    "löscht leere Bilddateien und schließt mit einer Zusammenfassung.\r\n"
    "typwacht arbeitet immer im aktuellen Ordner und nimmt keine Argumente an:\r\n"
    "erst in den Ordner mit den Bildern wechseln, dann starten:\r\n"
    "  cd ~/Bilder && typwacht\r\n"
    "\r\n"
    "  -h, --help   diese Hilfe zeigen\r\n"
    "  --version    die Versionszeile zeigen\r\n"
    "\r\n"
    "Anleitung und Hinweise: man typwacht\r\n";

namespace {
// The banner's version line, so that both say the same.
const std::string kVersionLine = std::string(kBannerVersion) + std::string(kLineEnd);
}  // namespace

const std::string_view kVersionText = kVersionLine;

const std::string_view kRefusalText =
    "typwacht nimmt keine Argumente an: bitte im Ordner mit den Bildern starten "
    "(cd ORDNER && typwacht).\r\n";

CommandLineAnswer answerCommandLine(std::span<const char* const> arguments) {
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (const std::string_view argument : arguments) {
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      help = true;
    } else if (!optionsEnded && argument == "--version") {
      version = true;
    } else {
      return {false, kExitRefused, 2, kRefusalText};
    }
  }
  if (help) return {false, 0, 1, kHelpText};
  if (version) return {false, 0, 1, kVersionText};
  return {true, 0, 1, {}};
}

}  // namespace tw
