/*
 * Ends the process by SIGINT through the platform's own endBySignal.
 */
#include "os/signals.h"

#include <csignal>

namespace tw::os {

void endAsInterrupted() { endBySignal(SIGINT); }

}  // namespace tw::os
