// typwacht: checks that the pictures of the current folder hold what their
// extensions claim. Reads no arguments, settings or environment of its own.
#include "platform/keyboard_watch.h"
#include "run/run_sequence.h"

int main() {
  tw::KeyboardWatch watch;
  auto terminal = tw::makeTerminal();
  tw::Console console(*terminal);
  auto commands = tw::makeCommandRunner(console);
  auto folder = tw::makeFolder();
  tw::Platform platform{console, *commands, *folder};
  return tw::runProgram(platform);
}
