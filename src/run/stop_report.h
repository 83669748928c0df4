// How a run ends after a failure stop or an interruption.
#pragma once

#include "core/failure.h"
#include "platform/console.h"

namespace tw {

// The failure report: a line break (always, so an empty line follows a
// finished line and none follows an open one), the message, " in ",
// "Zeile ", "Keine Zeilennummer in ", "Modul ", "TYPWACHT", " an Adresse ",
// the position token and a line break, written directly without the fit
// rule.
void writeFailureReport(Console& console, FailureCode code, Place where);

// Type-ahead discarded, then "*Unterbrochen*" where the cursor stands, with
// no line break before or after it.
void writeInterruption(Console& console);

// The end after a stop, once every file of the run is closed: only when
// standard input and output are both the console, a line break, the key
// prompt, one key awaited, a line break.
void endAfterStop(Console& console);

}  // namespace tw
