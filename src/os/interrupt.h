// The keyboard watch: Ctrl-C (SIGINT) sets an interrupt request that the
// run looks at between two of its steps (stepCheck, core/failure.h).
#pragma once

namespace tw {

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

// True when Ctrl-C was pressed since the last clearInterruptRequest. Several
// presses count once.
bool interruptRequested();
void clearInterruptRequest();
// Raises the request, as the handler does; tests and fakes use it too.
// Async-signal-safe.
void requestInterrupt();

}  // namespace tw
