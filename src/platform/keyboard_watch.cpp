#include "platform/keyboard_watch.h"

#include <csignal>

#include "core/failure.h"

namespace tw {

namespace {

volatile std::sig_atomic_t gInterruptRequest = 0;

}  // namespace

bool interruptRequested() { return gInterruptRequest != 0; }
void clearInterruptRequest() { gInterruptRequest = 0; }
void requestInterrupt() { gInterruptRequest = 1; }

void stepCheck() {
  if (interruptRequested()) [[unlikely]] {
    clearInterruptRequest();
    throw Interruption();
  }
}

}  // namespace tw
