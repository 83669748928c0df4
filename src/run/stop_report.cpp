#include "run/stop_report.h"

#include <string>

namespace tw {

void writeFailureReport(Console& console, FailureCode code, Place where) {
  console.lineBreakDirect();
  std::string report(messageText(code));
  report += " in ";
  report += "Zeile ";
  report += "Keine Zeilennummer in ";
  report += "Modul ";
  report += "TYPWACHT";
  report += " an Adresse ";
  report += positionToken(where);
  console.writeDirect(report);
  console.lineBreakDirect();
}

void writeInterruption(Console& console) {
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
