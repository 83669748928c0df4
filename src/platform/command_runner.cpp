#include "platform/command_runner.h"

#include <new>

#include "platform/console.h"
#include "core/failure.h"

namespace tw {

FileError CommandRunner::run(std::string_view commandText) {
  stepCheck();
  if (commandText.size() > kMaxCommandLength) return FileError::kNameTooLong;
  FileError started = FileError::kNoMemory;
  try {
    started = startAndWait(commandText);
  } catch (const std::bad_alloc&) {
    // The texts the interpreter is started with could not be built.
  }
  if (started == FileError::kNone && !wroteNothing()) console_.resyncAfterCommand();
  return started;
}

}  // namespace tw
