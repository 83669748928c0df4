// The keyboard watch: Ctrl-C (SIGINT) sets an interrupt request that the
// run looks at between two of its steps (stepCheck, core/failure.h). The
// extended check's watch takes the signals that ask a program to end as
// well, and keeps which came first, so that the program ends by it.
#pragma once

#include <cstdint>

namespace tw {

// What asked the program to stop: Ctrl-C (SIGINT; on Windows also
// Ctrl-Break), or SIGTERM, SIGHUP or SIGQUIT (POSIX only).
enum class StopRequest : std::uint8_t { kNone, kInterrupt, kTerminate, kHangUp, kQuit };

// Installs the SIGINT handler for its lifetime (with SA_RESTART, so the step
// in progress completes) and restores the previous action on destruction.
// On Windows it is a console control handler for Ctrl-C and Ctrl-Break.
// At most one exists at a time.
class KeyboardWatch {
 public:
  KeyboardWatch();
  ~KeyboardWatch();
  KeyboardWatch(const KeyboardWatch&) = delete;
  KeyboardWatch& operator=(const KeyboardWatch&) = delete;

  // While a child program runs, Ctrl-C belongs to it: for the guard's
  // lifetime the program ignores SIGINT, so a press neither ends the program
  // nor raises the request, and the action before it (the watch's handler)
  // comes back on destruction. At most one exists at a time.
  class ChildRunning {
   public:
    ChildRunning();
    ~ChildRunning();
    ChildRunning(const ChildRunning&) = delete;
    ChildRunning& operator=(const ChildRunning&) = delete;
  };

#ifdef _WIN32
  // What the watch's console control handler does with an event, on the
  // thread Windows calls it on: Ctrl-C and Ctrl-Break raise the request
  // unless a child runs (nonzero: handled), anything else is left to the
  // next handler (0).
  static int onConsoleControl(unsigned long event);
#endif
};

// The extended check's watch: for its lifetime SIGINT, SIGTERM, SIGHUP and
// SIGQUIT each raise the interrupt request (with SA_RESTART, as the
// keyboard watch does) instead of ending the program at once; the actions
// before it come back on destruction. On Windows it is the keyboard
// watch's console control handler. At most one watch of either kind exists
// at a time.
class StopSignalsWatch {
 public:
  StopSignalsWatch();
  ~StopSignalsWatch();
  StopSignalsWatch(const StopSignalsWatch&) = delete;
  StopSignalsWatch& operator=(const StopSignalsWatch&) = delete;
};

// True when Ctrl-C was pressed (or, under the stop signals' watch, one of
// its signals came) since the last clearInterruptRequest. Several count
// once.
bool interruptRequested();
// What raised the request first; kNone when none is raised.
StopRequest stopRequest();
void clearInterruptRequest();
// Raises the request, as the handler does; tests and fakes use it too.
// Async-signal-safe.
void requestInterrupt();
// Raises it as the signal `request` does. Async-signal-safe.
void requestStop(StopRequest request);

// Ends the process by the signal that asked it to stop, as its default
// action would (os/signals.h: endBySignal); on Windows as a console program
// stopped by Ctrl-C ends. REQUIRES: request is not kNone.
[[noreturn]] void endAsRequested(StopRequest request);

}  // namespace tw
