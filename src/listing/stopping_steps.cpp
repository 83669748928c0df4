#include "listing/stopping_steps.h"

#include "core/file_failure.h"
#include "core/positions.h"
#include "os/interrupt.h"
#include "core/failure.h"

namespace tw {

void runCommandOrStop(CommandRunner& commands, std::string_view commandText) {
  // Checked before the runner is asked, which refuses such a text too.
  if (commandText.size() > kMaxCommandLength)
    failureStop(FailureCode::kIllegalFunctionCall, placeOf(Position::kCommandTooLong));
  const FileError started = commands.run(commandText);
  if (started == FileError::kNone) {
    const CommandEnd end = commands.lastEnd();
    // The Ctrl-C that ended the command is the user's Ctrl-C for the run.
    if (end == CommandEnd::kInterrupted) {
      requestInterrupt();
      stepCheck();
    }
    if (end != CommandEnd::kExited) failureStop(FailureCode::kIllegalFunctionCall, placeOf(Position::kCommandKilled));
    return;
  }
  const Position where = started == FileError::kNoMemory ? Position::kCommandStartNoMemory : Position::kCommandNotStarted;
  failureStop(failureFor(FileStep::kCommandStart, started), placeOf(where));
}

void deleteOrStop(Folder& folder, std::string_view name, Place where) {
  const FileError error = folder.remove(name);
  if (error != FileError::kNone) failureStop(failureFor(FileStep::kDelete, error), where);
}

}  // namespace tw
