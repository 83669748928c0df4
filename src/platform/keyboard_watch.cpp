#include "platform/keyboard_watch.h"

namespace tw {

namespace {

volatile std::sig_atomic_t gInterruptRequest = 0;

// Only sets the flag: everything else a press leads to happens in stepCheck,
// on the run's own thread, between two steps.
void onInterrupt(int) { gInterruptRequest = 1; }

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

bool interruptRequested() { return gInterruptRequest != 0; }
void clearInterruptRequest() { gInterruptRequest = 0; }
void requestInterrupt() { gInterruptRequest = 1; }

}  // namespace tw
