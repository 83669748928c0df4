#include "core/failure.h"

#include <cstdio>

#include "os/interrupt.h"

namespace tw {

void stepCheck() {
  if (interruptRequested()) [[unlikely]] {
    clearInterruptRequest();
    throw Interruption();
  }
}

std::string_view messageText(FailureCode code) {
  switch (code) {
    case FailureCode::kIllegalFunctionCall: return "Unzulässiger Funktionsaufruf";
    case FailureCode::kOutOfMemory: return "Speicherkapazität reicht nicht aus";
    case FailureCode::kOutOfStringSpace: return "Platz für Zeichenkette nicht ausreichend";
    case FailureCode::kBadFileNameOrNumber: return "Falscher Dateiname oder Dateinummer";
    case FailureCode::kFileNotFound: return "Datei nicht gefunden";
    case FailureCode::kDeviceIoError: return "Geräte-E/A-Fehler";
    case FailureCode::kInputPastEnd: return "Eingabe nach Dateiende";
    case FailureCode::kBadRecordNumber: return "Falsche Datensatznummer";
    case FailureCode::kBadFileName: return "Unzulässiger Dateiname";
    case FailureCode::kTooManyFiles: return "Zu viele Dateien";
    case FailureCode::kPermissionDenied: return "Zugriff nicht gestattet";
    case FailureCode::kDiskNotReady: return "Diskette nicht bereit";
    case FailureCode::kDiskMediaError: return "Datenträgerfehler";
    case FailureCode::kPathFileAccessError: return "Pfad-/Datei-Zugriffsfehler";
    case FailureCode::kPathNotFound: return "Pfad nicht gefunden";
  }
  // Reached only by a value that is no enumerator, such as a number cast to FailureCode; it then
  // reads like code 5.
  return "Unzulässiger Funktionsaufruf";
}

std::string positionToken(Place where) {
  // Four digits, a colon, four digits and the closing zero fill the 10 bytes exactly. Both fields
  // are 16 bits wide, so %04X cannot give more than four digits: {0x1A, 0x2B0} becomes
  // "001A:02B0".
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", unsigned{where.unit}, unsigned{where.place});
  return text;
}

void failureStop(FailureCode code, Place where) { throw FailureStop(code, where); }

}  // namespace tw
