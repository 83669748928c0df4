// The keyboard watch on POSIX: Ctrl-C is the terminal's SIGINT.
#include "os/interrupt.h"

#include <csignal>
#include <iterator>

#include "os/signals.h"

namespace tw {

namespace {

// The actions the watch and the guard put back; each exists at most once at
// a time, so the header needs no POSIX type.
struct sigaction gBeforeWatch {};
struct sigaction gBeforeChild {};

// Only raises the request: everything else a press leads to happens in
// stepCheck, on the run's own thread, between two steps.
void onInterrupt(int) { requestInterrupt(); }

// The signals that ask a program to end, and what each requests.
struct StopSignal {
  int number;
  StopRequest request;
};
constexpr StopSignal kStopSignals[] = {{SIGINT, StopRequest::kInterrupt},
                                       {SIGTERM, StopRequest::kTerminate},
                                       {SIGHUP, StopRequest::kHangUp},
                                       {SIGQUIT, StopRequest::kQuit}};
struct sigaction gBeforeStopWatch[std::size(kStopSignals)]{};

void onStopSignal(int number) {
  for (const StopSignal& stop : kStopSignals)
    if (stop.number == number) requestStop(stop.request);
}

}  // namespace

StopSignalsWatch::StopSignalsWatch() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  // While one is handled, the others wait: the first that came is kept.
  sigemptyset(&action.sa_mask);
  for (const StopSignal& stop : kStopSignals) sigaddset(&action.sa_mask, stop.number);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i].number, &action, &gBeforeStopWatch[i]);
}

StopSignalsWatch::~StopSignalsWatch() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i].number, &gBeforeStopWatch[i], nullptr);
}

void endAsRequested(StopRequest request) {
  for (const StopSignal& stop : kStopSignals)
    if (stop.request == request) os::endBySignal(stop.number);
  os::endBySignal(SIGINT);
}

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
