#include "platform/keyboard_watch.h"

namespace tw {

namespace {
volatile std::sig_atomic_t gInterruptRequest = 0;
}

bool interruptRequested() { return gInterruptRequest != 0; }
void clearInterruptRequest() { gInterruptRequest = 0; }
void requestInterrupt() { gInterruptRequest = 1; }

}  // namespace tw
