/*
 * Ends the process without running exit handlers, its exit code telling the signal; HeldSignals
 * does nothing here.
 */
#include "os/signals.h"

#include <csignal>
#include <cstdlib>

namespace tw::os {

HeldSignals::HeldSignals() {}
HeldSignals::~HeldSignals() {}

void endBySignal(int signal) {
  constexpr unsigned kControlCExit = 0xC000013AU;  // STATUS_CONTROL_C_EXIT
  std::_Exit(signal == SIGINT ? static_cast<int>(kControlCExit) : 128 + signal);
}

}  // namespace tw::os
