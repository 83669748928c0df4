// Signals and the threads beside the run. One thread reports and acts; it
// alone takes signals, and holds them back while a step that must not be
// cut in two (a rename and its check, a deletion and its put-back) is under
// way. Every other thread the program starts takes none.
#pragma once

#include <thread>
#include <utility>

#ifndef _WIN32
#include <signal.h>
#endif

namespace tw::os {

// Holds every signal that can be held back for its lifetime, on the calling
// thread: one sent meanwhile is delivered once it ends. On Windows, which
// delivers console events on a thread of its own, it does nothing.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
#ifndef _WIN32
  sigset_t saved_{};
#endif
};

// Starts `work` on a thread of its own that takes no signal: a thread
// starts with the mask of the thread that starts it, so the signals are held
// while it starts. Throws std::system_error when the system gives no thread
// (and std::bad_alloc), as std::thread does.
template <typename Work>
std::thread startQuietThread(Work&& work) {
  const HeldSignals held;
  return std::thread(std::forward<Work>(work));
}

// Ends the process by `signal` as its default action would (a shell sees
// 128 + signal), also when the process has a handler for it or holds it.
// On Windows, where no signal ends a program, SIGINT ends it with the exit
// code of a console program stopped by Ctrl-C, and any other with 128 plus
// its number.
[[noreturn]] void endBySignal(int signal);
// Ends the process as Ctrl-C ends a program (SIGINT), so that a shell loop
// around it stops too.
[[noreturn]] void endAsInterrupted();

}  // namespace tw::os
