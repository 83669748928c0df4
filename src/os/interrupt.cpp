#include "os/interrupt.h"

#include <atomic>

namespace tw {

namespace {

// Raised by a signal handler on POSIX, and on Windows by the console's
// control handler, which runs on a thread of its own: an atomic serves
// both, where a volatile sig_atomic_t would be a data race on the thread.
// A lock-free atomic may be used in a signal handler.
std::atomic<bool> gInterruptRequest{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the request is raised in a signal handler");
// What raised it first; written before the request is raised.
std::atomic<StopRequest> gStopRequest{StopRequest::kNone};
static_assert(std::atomic<StopRequest>::is_always_lock_free, "the request is raised in a signal handler");

}  // namespace

bool interruptRequested() { return gInterruptRequest.load(); }
StopRequest stopRequest() { return gInterruptRequest.load() ? gStopRequest.load() : StopRequest::kNone; }
void clearInterruptRequest() {
  gInterruptRequest.store(false);
  gStopRequest.store(StopRequest::kNone);
}
void requestInterrupt() { requestStop(StopRequest::kInterrupt); }
void requestStop(StopRequest request) {
  StopRequest none = StopRequest::kNone;
  gStopRequest.compare_exchange_strong(none, request);
  gInterruptRequest.store(true);
}

}  // namespace tw
