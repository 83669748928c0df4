// Threads that work beside the one that reports and acts take no signal:
// Ctrl-C and every other signal go to that one thread, which holds them
// back while a rename or delete is half done. A thread starts with the mask
// of the thread that starts it, so the starting thread blocks every signal
// while it starts them, and has its own mask back afterwards.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace tw {

// While one lives, the threads started take no signal.
class SignalsHeldForNewThreads {
 public:
#ifndef _WIN32
  SignalsHeldForNewThreads() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeldForNewThreads() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
#else
  // Windows delivers console events on a thread of its own.
  SignalsHeldForNewThreads() {}
  ~SignalsHeldForNewThreads() {}
#endif
  SignalsHeldForNewThreads(const SignalsHeldForNewThreads&) = delete;
  SignalsHeldForNewThreads& operator=(const SignalsHeldForNewThreads&) = delete;

 private:
#ifndef _WIN32
  sigset_t before_;
#endif
};

}  // namespace tw
