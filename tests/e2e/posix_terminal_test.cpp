// The real terminal: writing to standard output, and the cursor column, key
// wait and type-ahead under a pseudo-terminal whose other side the test
// plays, answering cursor queries itself where a case asks for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "platform/console.h"
#include "os/interrupt.h"
#include "core/failure.h"
#include "pty_session.h"

namespace tw {
namespace {

using std::chrono::milliseconds;

using testing::send;
constexpr std::string_view kQuery = testing::kCursorQuery;

std::string columnText(std::optional<int> column) { return column ? std::to_string(*column) : "none"; }

// The line settings of standard input that the terminal must put back.
std::string lineSettings() {
  termios now{};
  tcgetattr(0, &now);
  const auto on = [&](tcflag_t flag) { return (now.c_lflag & flag) ? "1" : "0"; };
  return std::string("echo=") + on(ECHO) + " icanon=" + on(ICANON) + " isig=" + on(ISIG);
}

// A child process on a new pseudo-terminal (its controlling terminal and
// standard streams), reporting through a pipe what the test cannot see on
// the terminal.
class PtyChild : public testing::PtySession {
 public:
  explicit PtyChild(const std::function<void(int report)>& body) : PtySession(body, /*killGroup=*/false) {}

  bool reportHas(std::string_view text) const { return report.find(text) != std::string::npos; }

  void signal(int number) const { kill(pid_, number); }
  // The settings of the child's terminal, as the child has set them.
  bool echoOn() const { return flagOn(ECHO); }
  bool lineModeOn() const { return flagOn(ICANON); }
  // True while the child is blocked reading its standard input (fd 0), as
  // the system tells of it in /proc: it waits for a key.
  bool blockedReadingInput() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    std::string call;
    std::getline(in, call);
    return call.rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0;
  }
  // Reads the terminal and the report until the child blocks reading its
  // input or reports `text`; false when neither happens within `limit`.
  bool pumpUntilWaitingOrReported(std::string_view text, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (reportHas(text) || blockedReadingInput()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // Whatever arrives is read at once; the child's state is looked at
      // again at least every few milliseconds.
      pumpUntil([this, text] { return reportHas(text); }, milliseconds(5));
    }
  }
  // Waits for the child to end; the signal that ended it, or 0.
  int endingSignal() {
    pumpUntil([this] { return reportClosed_; }, milliseconds(10'000));
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return 0;
    ended_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

  // Waits for the child to end (within a generous bound, so a hanging child
  // fails the test instead of stopping it); its exit status, or -1.
  int finish() {
    pumpUntil([this] { return reportClosed_; }, milliseconds(10'000));
    if (!reportClosed_) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool flagOn(tcflag_t flag) const {
    termios now{};
    return tcgetattr(master_, &now) == 0 && (now.c_lflag & flag) != 0;
  }
};

// Answers as a terminal would: the cursor stands after the characters
// written since the last line end. `extra` follows the answer, as if typed.
std::function<std::string(std::string_view)> answerLikeTerminal(std::string extra) {
  return [extra](std::string_view before) {
    const std::size_t lineStart = before.find_last_of("\r\n");
    const std::size_t onLine = lineStart == std::string_view::npos ? before.size() : before.size() - lineStart - 1;
    return "\x1b[7;" + std::to_string(onLine + 1) + "R" + extra;
  };
}

TEST(PosixTerminalTest, CursorColumnComesFromTheTerminalsAnswer) {
  static const struct {
    const char* written;
    int column;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"first line\r\nsecond", 6},
  };
  for (const auto& c : cases) {
    const std::string written = c.written;
    PtyChild child([&](int report) {
      auto terminal = makeTerminal();
      terminal->write(written);
      const auto column = terminal->cursorColumn();
      const std::string settings = lineSettings();
      const std::string text = "column=" + columnText(column) + " " + settings + " rest=" + testing::pendingInput(0);
      send(report, text);
    });
    ASSERT_TRUE(child.started());
    // A key typed right after the answer must stay in the input, and nothing
    // of the answer with it.
    child.answer = answerLikeTerminal("x");
    EXPECT_EQ(child.finish(), 0) << written;
    EXPECT_EQ(child.report, "column=" + std::to_string(c.column) + " echo=1 icanon=1 isig=1 rest=x") << written;
    EXPECT_EQ(child.queries, 1) << written;
    const std::size_t query = child.screen.find(kQuery);
    ASSERT_NE(query, std::string::npos) << written;
    EXPECT_EQ(child.screen.find('R', query), std::string::npos) << written << ": the answer was echoed";
  }
}

// Keys typed ahead of a cursor query are read with its answer. Where the
// system lets them be handed back, they are, in the order typed, those
// that came right after the answer too. Where it does not, the terminal is
// not asked while keys are waiting, so none is taken, and nothing after the
// answer is read: not even a second answer, since a key typed in the same
// instant would be taken with it.
TEST(PosixTerminalTest, KeysTypedAheadOfTheCursorQueryStayInTheInput) {
  static const struct {
    const char* name;
    TypeAhead typeAhead;
    const char* typed;       // before the program asks
    const char* withAnswer;  // typed around the answer: "|" stands for it
    const char* column;
    int queries;
    const char* rest;
  } cases[] = {
      {"handed back", TypeAhead::kHandBackWhereAllowed, "ab\n", "|", "3", 1, "ab\n"},
      {"typed around the answer, handed back", TypeAhead::kHandBackWhereAllowed, "", "k|x", "3", 1, "kx"},
      {"no hand-back: not asked while keys wait", TypeAhead::kNeverHandBack, "ab\n", "|", "none", 0, "ab\n"},
      {"no hand-back: keys after the answer stay", TypeAhead::kNeverHandBack, "", "|x", "3", 1, "x"},
      {"no hand-back: a second answer stays, and the key behind it", TypeAhead::kNeverHandBack, "",
       "|\x1b[7;4Rx", "3", 1, "\x1b[7;4Rx"},
  };
  for (const auto& c : cases) {
    const bool typedFirst = c.typed[0] != '\0';
    PtyChild child([&](int report) {
      auto terminal = makeTerminal(c.typeAhead);
      if (typedFirst) {
        // A whole line makes the input readable in line mode; its echo is
        // then on the screen, before what the program writes.
        pollfd input{0, POLLIN, 0};
        poll(&input, 1, 5000);
      }
      terminal->write("abc");
      const auto column = terminal->cursorColumn();
      send(report, "column=" + columnText(column) + " " + lineSettings() + " rest=" + testing::pendingInput(0));
    });
    ASSERT_TRUE(child.started()) << c.name;
    child.type(c.typed);
    const std::string around = c.withAnswer;
    const auto answer = answerLikeTerminal("");
    child.answer = [&](std::string_view before) {
      const std::size_t bar = around.find('|');
      return around.substr(0, bar) + answer(before) + around.substr(bar + 1);
    };
    EXPECT_EQ(child.finish(), 0) << c.name;
    EXPECT_EQ(child.report, std::string("column=") + c.column + " echo=1 icanon=1 isig=1 rest=" + c.rest) << c.name;
    EXPECT_EQ(child.queries, c.queries) << c.name;
  }
}

// Only keys are ever handed back to the shell, never a reply of the
// terminal: not one that comes too late or the rest of one cut by the time
// limit (both looked for before the program ends), not a second answer to
// one query, also one that comes a while after the first, while the run
// goes on or once its last step is done (then waited for), and a key whose
// bytes look like an answer (Shift-F3 sends ESC [ 1 ; 2 R) typed ahead of
// the query is a key, not the answer.
TEST(PosixTerminalTest, RepliesThatComeLateInPiecesOrTwiceNeverReachTheShell) {
  static const struct {
    const char* name;
    TypeAhead typeAhead;
    std::string typed;       // before the program asks
    std::string inTime;      // what the terminal sends at once on the query
    std::string late;        // what it sends once the program has its column
    bool afterTheRun;        // `late` comes once the program is ending
    const char* column;
    std::string rest;
  } cases[] = {
      {"late", TypeAhead::kHandBackWhereAllowed, "", "", "\x1b[7;4Recho\n", false, "none", "echo\n"},
      {"in pieces", TypeAhead::kHandBackWhereAllowed, "", "\x1b[7;", "4Recho\n", false, "none", "echo\n"},
      {"late, cut at the bracket", TypeAhead::kHandBackWhereAllowed, "", "\x1b", "[7;4Recho\n", false, "none",
       "echo\n"},
      {"an arrow key after a late answer", TypeAhead::kHandBackWhereAllowed, "", "", "\x1b[7;4R\x1b[A\n", false,
       "none", "\x1b[A\n"},
      {"twice", TypeAhead::kHandBackWhereAllowed, "", "\x1b[7;4R\x1b[7;4Rx", "", false, "3", "x"},
      {"twice, the second while the run goes on", TypeAhead::kHandBackWhereAllowed, "", "\x1b[7;4R",
       "\x1b[7;4Recho\n", false, "3", "echo\n"},
      {"twice, the second once the run is done", TypeAhead::kHandBackWhereAllowed, "", "\x1b[7;4R",
       "\x1b[7;4Recho\n", true, "3", "echo\n"},
      {"twice, a key typed ahead kept", TypeAhead::kHandBackWhereAllowed, "ab\n", "\x1b[7;4R", "\x1b[7;4R", true,
       "3", "ab\n"},
      {"Shift-F3 typed ahead", TypeAhead::kHandBackWhereAllowed, "\x1b[1;2R\n", "\x1b[7;4R", "", false, "3",
       "\x1b[1;2R\n"},
      // Where keys cannot be handed back, they go with the late answer.
      {"late, no hand-back", TypeAhead::kNeverHandBack, "", "", "\x1b[7;4Recho\n", false, "none", ""},
  };
  for (const auto& c : cases) {
    const bool typedFirst = !c.typed.empty();
    const bool late = !c.late.empty();
    PtyChild child([&](int report) {
      auto terminal = makeTerminal(c.typeAhead);
      pollfd input{0, POLLIN, 0};
      if (typedFirst) poll(&input, 1, 5000);
      terminal->write("abc");
      const auto column = terminal->cursorColumn();
      send(report, "asked ");
      // The late bytes end in a line, which makes the input readable.
      if (late && !c.afterTheRun) poll(&input, 1, 5000);
      if (c.afterTheRun) send(report, "ending ");
      terminal.reset();
      send(report, "column=" + columnText(column) + " " + lineSettings() + " rest=" + testing::pendingInput(0));
    });
    ASSERT_TRUE(child.started()) << c.name;
    child.type(c.typed);
    child.answer = [&](std::string_view) { return c.inTime; };
    const char* const cue = c.afterTheRun ? "ending" : "asked";
    ASSERT_TRUE(child.pumpUntil([&] { return child.reportHas(cue); }, milliseconds(5000))) << c.name;
    child.type(c.late);
    EXPECT_EQ(child.finish(), 0) << c.name;
    EXPECT_EQ(child.report, std::string("asked ") + (c.afterTheRun ? "ending " : "") + "column=" + c.column +
                                " echo=1 icanon=1 isig=1 rest=" + c.rest)
        << c.name;
  }
}

// A Ctrl-C typed literally (Ctrl-V Ctrl-C) ahead of a cursor query is a
// byte in the input: handed back, it stays one, and no SIGINT comes of it.
TEST(PosixTerminalTest, ALiteralCtrlCTypedAheadComesBackAsTheByte) {
  PtyChild child([](int report) {
    KeyboardWatch watch;
    auto terminal = makeTerminal();
    pollfd input{0, POLLIN, 0};
    poll(&input, 1, 5000);
    terminal->write("abc");
    const auto column = terminal->cursorColumn();
    send(report, "column=" + columnText(column) + " interrupted=" + (interruptRequested() ? "1" : "0") +
                     " rest=" + testing::pendingInput(0));
  });
  ASSERT_TRUE(child.started());
  child.type("\x16\x03\x16\x13\n");  // Ctrl-V Ctrl-C, Ctrl-V Ctrl-S
  child.answer = answerLikeTerminal("");
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.report, "column=3 interrupted=0 rest=\x03\x13\n");
}

TEST(PosixTerminalTest, SilentTerminalIsAskedOnceAndNeverAgain) {
  PtyChild child([](int report) {
    auto terminal = makeTerminal();
    terminal->write("abc");
    const auto first = terminal->cursorColumn();
    const auto second = terminal->cursorColumn();
    send(report, columnText(first) + " " + columnText(second));
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.report, "none none");
  EXPECT_EQ(child.queries, 1);
}

// The terminal is not asked when output goes elsewhere, nor from a job in
// the background (which would be stopped for touching the terminal).
TEST(PosixTerminalTest, NoQueryWhenOutputIsRedirectedOrInTheBackground) {
  static const struct {
    const char* name;
    bool redirect;
    bool background;
  } cases[] = {
      {"output redirected", true, false},
      {"background job", false, true},
  };
  for (const auto& c : cases) {
    PtyChild child([&](int report) {
      if (c.redirect) dup2(open("/dev/null", O_WRONLY), 1);
      if (c.background) {
        const pid_t job = fork();
        if (job != 0) {
          waitpid(job, nullptr, 0);
          _exit(0);
        }
        setpgid(0, 0);
      }
      auto terminal = makeTerminal();
      send(report, columnText(terminal->cursorColumn()));
    });
    ASSERT_TRUE(child.started());
    child.answer = answerLikeTerminal("");
    EXPECT_EQ(child.finish(), 0) << c.name;
    EXPECT_EQ(child.report, "none") << c.name;
    EXPECT_EQ(child.queries, 0) << c.name;
  }
}

// The key wait ignores keys typed before it, waits for the next key (Ctrl-C
// counts as one), shows nothing and puts the terminal settings back. A key
// of several bytes is read whole, and nothing after it: what it leaves in
// the input would be read by the shell next.
TEST(PosixTerminalTest, WaitForKeyWaitsForAFreshKeyAndRestoresTheSettings) {
  static const struct {
    const char* name;
    const char* key;
    const char* rest;  // what is left in the input afterwards
  } cases[] = {
      {"letter", "k", ""},          {"Ctrl-C", "\x03", ""},       {"arrow up", "\x1b[A", ""},
      {"F1", "\x1bOP", ""},         {"F5", "\x1b[15~", ""},       {"Alt-arrow up", "\x1b\x1b[A", ""},
      {"Escape alone", "\x1b", ""}, {"a-umlaut", "\xc3\xa4", ""}, {"arrow up, then a letter", "\x1b[Ax", "x"},
  };
  for (const auto& c : cases) {
    PtyChild child([](int report) {
      KeyboardWatch watch;
      auto terminal = makeTerminal();
      send(report, "ready ");
      // The key typed ahead is in the input before the wait begins. Line
      // mode would keep it from being seen before a line end: it is off
      // for the look, and back on, with the key kept, for the wait.
      termios lineMode{};
      tcgetattr(0, &lineMode);
      termios look = lineMode;
      look.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      tcsetattr(0, TCSANOW, &look);
      pollfd input{0, POLLIN, 0};
      const bool typed = poll(&input, 1, 10'000) == 1;
      tcsetattr(0, TCSANOW, &lineMode);
      send(report, typed ? "typed " : "nothing typed ");
      terminal->waitForKey();
      send(report, "done " + lineSettings() + " interrupted=" + (interruptRequested() ? "1" : "0") +
                       " rest=" + testing::pendingInput(0));
    });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.pumpUntil([&] { return child.reportHas("ready"); }, milliseconds(5000))) << c.name;
    child.type("a");  // typed ahead: discarded
    ASSERT_TRUE(child.pumpUntil([&] { return child.reportHas("typed"); }, milliseconds(5000))) << c.name;
    // The wait discards the key typed ahead and then reads the terminal for
    // a fresh one: it blocks there, and has not ended on "a".
    ASSERT_TRUE(child.pumpUntilWaitingOrReported("done", milliseconds(10'000))) << c.name;
    EXPECT_FALSE(child.reportHas("done")) << c.name;
    const std::size_t shown = child.screen.size();
    child.type(c.key);
    EXPECT_EQ(child.finish(), 0) << c.name;
    EXPECT_EQ(child.report, std::string("ready typed done echo=1 icanon=1 isig=1 interrupted=0 rest=") + c.rest)
        << c.name;
    EXPECT_EQ(child.screen.substr(shown), "") << c.name;
  }
}

// A signal that ends the program during the key wait (a closed terminal
// window's SIGHUP, a SIGTERM) puts the terminal settings back first: the
// shell gets its echo and line mode again.
TEST(PosixTerminalTest, ASignalDuringTheKeyWaitRestoresTheSettings) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    PtyChild child([](int report) {
      KeyboardWatch watch;
      auto terminal = makeTerminal();
      send(report, "ready ");
      terminal->waitForKey();
      send(report, "done");
    });
    ASSERT_TRUE(child.started()) << signal;
    ASSERT_TRUE(child.pumpUntil([&] { return child.reportHas("ready"); }, milliseconds(5000))) << signal;
    ASSERT_TRUE(child.pumpUntil([&] { return !child.echoOn(); }, milliseconds(5000))) << signal;
    child.signal(signal);
    EXPECT_EQ(child.endingSignal(), signal);
    EXPECT_EQ(child.report, "ready ") << signal;
    EXPECT_TRUE(child.echoOn()) << signal;
    EXPECT_TRUE(child.lineModeOn()) << signal;
  }
}

TEST(PosixTerminalTest, DiscardTypeAheadEmptiesTheInput) {
  PtyChild child([](int report) {
    auto terminal = makeTerminal();
    pollfd input{0, POLLIN, 0};
    const bool typed = poll(&input, 1, 5000) == 1;
    terminal->discardTypeAhead();
    send(report, std::string(typed ? "typed" : "nothing") + " pending=" + std::to_string(poll(&input, 1, 0)));
  });
  ASSERT_TRUE(child.started());
  child.type("abc\n");
  EXPECT_EQ(child.finish(), 0);
  EXPECT_EQ(child.report, "typed pending=0");
}

TEST(PosixTerminalTest, WriteToAClosedPipeDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    ignoreClosedOutput();
    auto terminal = makeTerminal();
    terminal->write("nobody reads this");
    _exit(7);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
}

void ignoreSignal(int) {}

// Signals that interrupt a long write cut it short (or make it fail with
// EINTR); every byte must still arrive, in order.
TEST(PosixTerminalTest, LongWriteArrivesWholeThroughInterruptions) {
  std::string text(4 << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction interrupting {};
    interrupting.sa_handler = ignoreSignal;  // no SA_RESTART
    sigemptyset(&interrupting.sa_mask);
    sigaction(SIGUSR1, &interrupting, nullptr);
    close(fds[0]);
    dup2(fds[1], 1);
    auto terminal = makeTerminal();
    terminal->write(text);
    _exit(0);
  }
  close(fds[1]);
  std::string received;
  char buffer[8192];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
    kill(pid, SIGUSR1);
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

}  // namespace
}  // namespace tw
