// The keyboard watch on POSIX: Ctrl-C is the terminal's SIGINT.
#include "os/interrupt.h"

#include <csignal>

namespace tw {

namespace {

// The actions the watch and the guard put back; each exists at most once at
// a time, so the header needs no POSIX type.
struct sigaction gBeforeWatch {};
struct sigaction gBeforeChild {};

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
  sigaction(SIGINT, &action, &gBeforeWatch);
}

KeyboardWatch::~KeyboardWatch() { sigaction(SIGINT, &gBeforeWatch, nullptr); }

KeyboardWatch::ChildRunning::ChildRunning() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &gBeforeChild);
}

KeyboardWatch::ChildRunning::~ChildRunning() { sigaction(SIGINT, &gBeforeChild, nullptr); }

}  // namespace tw
