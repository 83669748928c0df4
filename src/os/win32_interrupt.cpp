// The keyboard watch on Windows: Ctrl-C and Ctrl-Break reach the program
// as console control events, on a thread of their own.
#include <windows.h>

#include <atomic>

#include "os/interrupt.h"
#include "os/signals.h"

namespace tw {

namespace {

std::atomic<bool> gChildRunning{false};

BOOL WINAPI onControl(DWORD event) { return KeyboardWatch::onConsoleControl(event); }

}  // namespace

// Only raises the request: everything else a press leads to happens in
// stepCheck, on the run's own thread, between two steps. Answering TRUE
// keeps Windows from ending the program.
int KeyboardWatch::onConsoleControl(unsigned long event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // While a child runs, every process of the console receives the event: the
  // child ends, the program goes on.
  if (!gChildRunning.load()) requestInterrupt();
  return TRUE;
}

KeyboardWatch::KeyboardWatch() { SetConsoleCtrlHandler(onControl, TRUE); }

KeyboardWatch::~KeyboardWatch() { SetConsoleCtrlHandler(onControl, FALSE); }

// Windows has none of the POSIX signals that ask a program to end: its
// console sends Ctrl-C and Ctrl-Break, which the keyboard watch takes.
StopSignalsWatch::StopSignalsWatch() { SetConsoleCtrlHandler(onControl, TRUE); }

StopSignalsWatch::~StopSignalsWatch() { SetConsoleCtrlHandler(onControl, FALSE); }

void endAsRequested(StopRequest) { os::endAsInterrupted(); }

KeyboardWatch::ChildRunning::ChildRunning() { gChildRunning.store(true); }

KeyboardWatch::ChildRunning::~ChildRunning() { gChildRunning.store(false); }

}  // namespace tw
