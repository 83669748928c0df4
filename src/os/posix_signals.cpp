/*
 * Blocks signals on the calling thread for a scope, and ends the process by a signal's default
 * action.
 */
#include "os/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tw::os {

HeldSignals::HeldSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void endBySignal(int signal) {
  struct sigaction fallBack {};
  fallBack.sa_handler = SIG_DFL;
  sigemptyset(&fallBack.sa_mask);
  sigaction(signal, &fallBack, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  // A raised signal that is still blocked would only stay pending, so it is let through first.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace tw::os
