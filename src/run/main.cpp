// typwacht: checks that the pictures of the current folder hold what their
// extensions claim. Reads no settings or environment of its own; of the
// command line only the requests for help and version.
#include <span>

#include "platform/keyboard_watch.h"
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
  auto commands = tw::makeCommandRunner(console);
  auto folder = tw::makeFolder();
  tw::Platform platform{console, *commands, *folder};
  return tw::runProgram(platform);
}
