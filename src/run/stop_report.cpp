/*
 * Writes the last texts of a stopped run directly to the console: the failure report or the
 * interruption mark, and then a key prompt if a person is there to answer it.
 */
#include "run/stop_report.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tw {

void writeFailureReport(Console& console, FailureCode code, Place where) {
  console.lineBreakDirect();
  // Put together in place: the report must be written also when memory has
  // run out.
  std::array<char, 160> report{};
  std::size_t length = 0;
  // Cuts a piece to the room left, so a text that is too long loses its end instead of overrunning
  // the array; after 160 bytes further pieces add nothing.
  const auto append = [&](std::string_view piece) {
    const std::size_t n = std::min(piece.size(), report.size() - length);
    std::copy_n(piece.data(), n, report.data() + length);
    length += n;
  };
  for (std::string_view piece : {messageText(code), std::string_view(" in "), std::string_view("Zeile "),
                                 std::string_view("Keine Zeilennummer in "), std::string_view("Modul "),
                                 std::string_view("TYPWACHT"), std::string_view(" an Adresse ")})
    append(piece);
  append(positionToken(where));
  console.writeDirect(std::string_view(report.data(), length));
  console.lineBreakDirect();
}

void writeInterruption(Console& console) {
  // Otherwise a key typed during the run could answer the prompt that endAfterStop shows next.
  if (console.stdinIsConsole()) console.terminal().discardTypeAhead();
  console.writeDirect("*Unterbrochen*");
}

void endAfterStop(Console& console) {
  if (!console.stdinIsConsole() || !console.stdoutIsConsole()) return;
  console.lineBreakDirect();
  console.writeDirect("Beliebige Taste zum Fortsetzen drücken");
  console.terminal().waitForKey();
  console.lineBreakDirect();
}

}  // namespace tw
