// typwacht: checks that the pictures of the current folder hold what their
// extensions claim. Reads no settings or environment of its own; of the
// command line only the requests for help and version.
#include <span>

#include "platform/keyboard_watch.h"
#include "platform/run_index.h"
#include "run/arguments.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  tw::ignoreClosedOutput();
  // Answered before anything else, so that a refused command line has not
  // even asked the terminal anything.
  std::span<const char* const> arguments;
  if (argc > 1) arguments = {argv + 1, static_cast<std::size_t>(argc - 1)};
  const auto answer = tw::answerCommandLine(arguments);
  if (!answer.run) {
    tw::writeIgnoringErrors(answer.stream, answer.text);
    return answer.exitStatus;
  }
  tw::KeyboardWatch watch;
  auto terminal = tw::makeTerminal();
  tw::Console console(*terminal);
  // Shared with the bundled interpreter; the run works without it, only
  // slower, when the system gives none.
  const auto here = tw::dos::DosView::openCurrent();
  auto index = here.ok() ? tw::RunIndex::create(here.value) : nullptr;
  auto commands = tw::makeCommandRunner(console, index.get());
  auto folder = tw::makeFolder(index.get());
  tw::Platform platform{console, *commands, *folder};
  return tw::runProgram(platform);
}
