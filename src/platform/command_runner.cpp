#include "platform/command_runner.h"

#include <new>

#include "platform/console.h"
#include "core/failure.h"
#include "platform/keyboard_watch.h"

namespace tw {

void CommandRunner::run(std::string_view commandText) {
  stepCheck();
  if (commandText.size() > kMaxCommandLength)
    failureStop(FailureCode::kIllegalFunctionCall, Place{0x0007, 0x0001});
  Start start = Start::kNoMemory;
  try {
    start = startAndWait(commandText);
  } catch (const std::bad_alloc&) {
    // The texts the interpreter is started with could not be built.
  }
  switch (start) {
    case Start::kRan: break;
    case Start::kNoMemory: failureStop(FailureCode::kOutOfMemory, Place{0x0007, 0x0002});
    case Start::kCannotStart: failureStop(FailureCode::kIllegalFunctionCall, Place{0x0007, 0x0003});
    case Start::kNotAbsolute: failureStop(FailureCode::kIllegalFunctionCall, Place{0x0007, 0x0004});
  }
  console_.resyncAfterCommand();
}

}  // namespace tw
