// The steps on the platform that stop the run when they are refused. The
// platform only answers, with FileErrors; these turn a refusal into the
// failure stop, for the listing, the check and the summary alike.
#pragma once

#include <string_view>

#include "core/failure.h"
#include "platform/command_runner.h"
#include "platform/folder.h"

namespace tw {

// Hands `commandText` to the interpreter, or stops the run: a text over 124
// characters with "Unzulässiger Funktionsaufruf" before anything starts
// (0007:0001), no memory to start the interpreter with 7 (0007:0002), any
// other reason it could not be started with 5 (0007:0003). An interpreter
// that a signal ended stops it too, whatever it left: SIGINT (the user's
// Ctrl-C, which reached it) as an interruption, any other signal with 5
// (0007:0004).
void runCommandOrStop(CommandRunner& commands, std::string_view commandText);

// Deletes the file `name` resolves to, or stops the run with the deletion's
// failure code at `where`.
void deleteOrStop(Folder& folder, std::string_view name, Place where);

}  // namespace tw
