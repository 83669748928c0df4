// The keyboard watch on POSIX: Ctrl-C is the terminal's SIGINT.
#include "platform/keyboard_watch.h"

namespace tw {

namespace {

// Only raises the request: everything else a press leads to happens in
// stepCheck, on the run's own thread, between two steps.
void onInterrupt(int) { requestInterrupt(); }

}  // namespace

KeyboardWatch::KeyboardWatch() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // The step in progress completes: interrupted reads and writes go on.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_);
}

KeyboardWatch::~KeyboardWatch() { sigaction(SIGINT, &previous_, nullptr); }

}  // namespace tw
