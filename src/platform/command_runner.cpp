#include "platform/command_runner.h"

#include <new>

#include "core/failure.h"
#include "core/file_failure.h"
#include "platform/console.h"
#include "platform/keyboard_watch.h"

namespace tw {

void CommandRunner::run(std::string_view commandText) {
  stepCheck();
  if (commandText.size() > kMaxCommandLength) failureStop(FailureCode::kIllegalFunctionCall, Place{0x0007, 0x0001});
  FileError started = FileError::kNoMemory;
  try {
    started = startAndWait(commandText);
  } catch (const std::bad_alloc&) {
    // The texts the interpreter is started with could not be built.
  }
  if (started == FileError::kNoMemory) failureStop(failureFor(FileStep::kCommandStart, started), Place{0x0007, 0x0002});
  if (started != FileError::kNone) failureStop(failureFor(FileStep::kCommandStart, started), Place{0x0007, 0x0003});
  if (!wroteNothing()) console_.resyncAfterCommand();
}

}  // namespace tw
