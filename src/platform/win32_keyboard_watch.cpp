// The keyboard watch on Windows: Ctrl-C and Ctrl-Break reach the program
// as console control events, on a thread of their own.
#include <windows.h>

#include <atomic>

#include "platform/keyboard_watch.h"
#include "platform/win32_keyboard_watch.h"

namespace tw {

namespace {

std::atomic<bool> gKeysToChild{false};

// Only raises the request: everything else a press leads to happens in
// stepCheck, on the run's own thread, between two steps. Answering TRUE
// keeps Windows from ending the program.
BOOL WINAPI onControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!gKeysToChild.load()) requestInterrupt();
  return TRUE;
}

}  // namespace

KeyboardWatch::KeyboardWatch() { SetConsoleCtrlHandler(onControl, TRUE); }

KeyboardWatch::~KeyboardWatch() { SetConsoleCtrlHandler(onControl, FALSE); }

KeysToChild::KeysToChild() { gKeysToChild.store(true); }

KeysToChild::~KeysToChild() { gKeysToChild.store(false); }

}  // namespace tw
