// typwacht: checks that the pictures of the current folder hold what their
// extensions claim. Reads no arguments, settings or environment of its own.
#include "platform/keyboard_watch.h"
#include "run/run_sequence.h"

int main() {
  tw::ignoreClosedOutput();
  tw::KeyboardWatch watch;
  auto terminal = tw::makePosixTerminal();
  tw::Console console(*terminal);
  auto commands = tw::makePosixCommandRunner(console);
  auto folder = tw::makePosixFolder();
  tw::Platform platform{console, *commands, *folder};
  return tw::runProgram(platform);
}
