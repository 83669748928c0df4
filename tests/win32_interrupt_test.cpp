// The keyboard watch on Windows: Ctrl-C and Ctrl-Break arrive as console
// control events on a thread of their own. Each event is handed to the
// watch's handler on a new thread, as the console does; Wine's console
// turns a Ctrl-C typed at its terminal into a signal before any handler
// sees it, so the event cannot be typed there.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/failure.h"
#include "os/interrupt.h"

namespace tw {
namespace {

int deliver(unsigned long event) {
  int answer = 0;
  std::thread console([&] { answer = KeyboardWatch::onConsoleControl(event); });
  console.join();
  return answer;
}

class Win32KeyboardWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { clearInterruptRequest(); }
  void TearDown() override { clearInterruptRequest(); }
  KeyboardWatch watch;
};

TEST_F(Win32KeyboardWatchTest, CtrlCAndCtrlBreakRaiseTheRequestBetweenTwoSteps) {
  for (const unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    EXPECT_NE(deliver(event), 0) << event;
    EXPECT_TRUE(interruptRequested()) << event;
    EXPECT_THROW(stepCheck(), Interruption) << event;
    EXPECT_FALSE(interruptRequested()) << event;
  }
  // Closing the console or logging off is not the watch's.
  EXPECT_EQ(deliver(CTRL_CLOSE_EVENT), 0);
  EXPECT_FALSE(interruptRequested());
}

// While the interpreter runs, Ctrl-C ends it, not the run: the program
// handles the event without raising the request, and the next press after
// the command is the run's again.
TEST_F(Win32KeyboardWatchTest, CtrlCWhileACommandRunsIsTheCommands) {
  {
    const KeyboardWatch::ChildRunning child;
    for (const unsigned long event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
      EXPECT_NE(deliver(event), 0) << event;  // handled: the program is not ended
      EXPECT_FALSE(interruptRequested()) << event;
    }
    EXPECT_NO_THROW(stepCheck());
  }
  EXPECT_NE(deliver(CTRL_C_EVENT), 0);
  EXPECT_TRUE(interruptRequested());
}

}  // namespace
}  // namespace tw
