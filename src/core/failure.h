// Failure codes, position tokens and the failure stop.
//
// No step of a run retries or works around a failure: the step calls
// failureStop, which throws FailureStop; the run sequence catches it once at
// its top, writes the report and ends the run. The keyboard watch's
// stepCheck throws Interruption when Ctrl-C was pressed since the last check.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace tw {

enum class FailureCode : int {
  kIllegalFunctionCall = 5,   // "Unzulässiger Funktionsaufruf"
  kOutOfMemory = 7,           // "Speicherkapazität reicht nicht aus"
  kOutOfStringSpace = 14,     // "Platz für Zeichenkette nicht ausreichend"
  kBadFileNameOrNumber = 52,  // "Falscher Dateiname oder Dateinummer"
  kFileNotFound = 53,         // "Datei nicht gefunden"
  kDeviceIoError = 57,        // "Geräte-E/A-Fehler"
  kInputPastEnd = 62,         // "Eingabe nach Dateiende"
  kBadRecordNumber = 63,      // "Falsche Datensatznummer"
  kBadFileName = 64,          // "Unzulässiger Dateiname"
  kTooManyFiles = 67,         // "Zu viele Dateien"
  kPermissionDenied = 70,     // "Zugriff nicht gestattet"
  kDiskNotReady = 71,         // "Diskette nicht bereit"
  kDiskMediaError = 72,       // "Datenträgerfehler"
  kPathFileAccessError = 75,  // "Pfad-/Datei-Zugriffsfehler"
  kPathNotFound = 76,         // "Pfad nicht gefunden"
};

// The fixed German message of a code, in UTF-8.
std::string_view messageText(FailureCode code);

// The place in the program of a step that can fail. `unit` names the program
// unit, `place` the place within it; every place that can fail has its own,
// and core/positions.h is the table of them all.
struct Place {
  std::uint16_t unit;
  std::uint16_t place;
};

// "UUUU:PPPP" in upper-case hexadecimal.
std::string positionToken(Place where);

class FailureStop : public std::exception {
 public:
  FailureStop(FailureCode code, Place where) : code_(code), where_(where) {}
  FailureCode code() const { return code_; }
  Place where() const { return where_; }
  const char* what() const noexcept override { return "typwacht failure stop"; }

 private:
  FailureCode code_;
  Place where_;
};

// Thrown by stepCheck when an interrupt request was pending. The request has
// been cleared by then; the handler at the top of the run discards type-ahead.
class Interruption : public std::exception {
 public:
  const char* what() const noexcept override { return "typwacht interruption"; }
};

// Returns at once when no interrupt request is pending (one load, one
// branch); otherwise clears it and throws Interruption. Runs before every
// print, command, file operation and listing line.
void stepCheck();

// Ends the run with the failure report of `code`. Never returns.
[[noreturn]] void failureStop(FailureCode code, Place where);

// Runs `step` and gives back what it gives; when memory runs out in it, the
// run stops with `code` at `where`, so that each place that can run short
// of memory is named by its own position token. A place inside `step` that
// names its own shortage stops the run first.
template <typename Step>
decltype(auto) stopOnShortage(Place where, Step&& step, FailureCode code = FailureCode::kOutOfStringSpace) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::bad_alloc&) {
    failureStop(code, where);
  }
}

}  // namespace tw
