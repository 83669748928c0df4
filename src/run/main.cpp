// typwacht: checks that the pictures of the current folder hold what their
// extensions claim. Reads no arguments, settings or environment of its own.
#include "platform/keyboard_watch.h"
#include "platform/run_index.h"
#include "run/run_sequence.h"

int main() {
  tw::KeyboardWatch watch;
  auto terminal = tw::makePosixTerminal();
  tw::Console console(*terminal);
  // Shared with the bundled interpreter; the run works without it, only
  // slower, when the system gives none.
  const auto here = tw::dos::DosView::openCurrent();
  auto index = here.ok() ? tw::RunIndex::create(here.value) : nullptr;
  auto commands = tw::makePosixCommandRunner(console, index.get());
  auto folder = tw::makePosixFolder(index.get());
  tw::Platform platform{console, *commands, *folder};
  return tw::runProgram(platform);
}
