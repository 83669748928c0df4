// The keyboard watch with real signals: what SIGINT does while it is in
// place, and that the action before it comes back.
#include "os/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

#include "core/failure.h"

namespace tw {
namespace {

volatile std::sig_atomic_t gOwnHandlerCalls = 0;
void ownHandler(int) { gOwnHandlerCalls = gOwnHandlerCalls + 1; }

struct sigaction currentAction() {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now;
}

// The SIGINT actions a process may have before the watch or a guard.
const struct {
  const char* name;
  void (*handler)(int);
} kEarlierActions[] = {
    {"own handler", ownHandler},
    {"ignored", SIG_IGN},
    {"default", SIG_DFL},
};

void setAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

class KeyboardWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigaction(SIGINT, nullptr, &before_);
    clearInterruptRequest();
    gOwnHandlerCalls = 0;
  }
  void TearDown() override {
    sigaction(SIGINT, &before_, nullptr);
    clearInterruptRequest();
  }

 private:
  struct sigaction before_ {};
};

TEST_F(KeyboardWatchTest, PressesBeforeTheNextCheckCountOnce) {
  KeyboardWatch watch;
  EXPECT_FALSE(interruptRequested());
  std::raise(SIGINT);
  std::raise(SIGINT);
  EXPECT_TRUE(interruptRequested());
  EXPECT_THROW(stepCheck(), Interruption);
  EXPECT_FALSE(interruptRequested());
  EXPECT_NO_THROW(stepCheck());
}

TEST_F(KeyboardWatchTest, HandlerLetsInterruptedCallsGoOn) {
  KeyboardWatch watch;
  EXPECT_NE(currentAction().sa_flags & SA_RESTART, 0);
}

TEST_F(KeyboardWatchTest, PreviousActionComesBack) {
  for (const auto& c : kEarlierActions) {
    setAction(c.handler);
    {
      KeyboardWatch watch;
      EXPECT_NE(currentAction().sa_handler, c.handler) << c.name;
      std::raise(SIGINT);
      EXPECT_TRUE(interruptRequested()) << c.name;
      clearInterruptRequest();
    }
    EXPECT_EQ(currentAction().sa_handler, c.handler) << c.name;
  }
  // The restored handler is really the one that runs.
  setAction(ownHandler);
  { KeyboardWatch watch; }
  std::raise(SIGINT);
  EXPECT_EQ(gOwnHandlerCalls, 1);
  EXPECT_FALSE(interruptRequested());
}

// While a child runs, a press is the child's: the program neither ends nor
// raises the request, and the watch's handler is back afterwards.
TEST_F(KeyboardWatchTest, PressesWhileAChildRunsAreIgnored) {
  KeyboardWatch watch;
  {
    const KeyboardWatch::ChildRunning child;
    EXPECT_EQ(currentAction().sa_handler, SIG_IGN);
    std::raise(SIGINT);
    EXPECT_FALSE(interruptRequested());
  }
  EXPECT_NE(currentAction().sa_flags & SA_RESTART, 0);
  std::raise(SIGINT);
  EXPECT_TRUE(interruptRequested());
}

// Without a watch, the guard puts back whatever action was there.
TEST_F(KeyboardWatchTest, ChildRunningPutsBackThePreviousAction) {
  for (const auto& c : kEarlierActions) {
    setAction(c.handler);
    { const KeyboardWatch::ChildRunning child; }
    EXPECT_EQ(currentAction().sa_handler, c.handler) << c.name;
  }
}

}  // namespace
}  // namespace tw
