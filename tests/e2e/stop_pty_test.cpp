// The built typwacht at a console: a pseudo-terminal whose other side the
// test plays, answering cursor queries as a terminal would and pressing
// keys. Covers the failure report with the key prompt, an arrow key at the
// prompt, a redirected standard input, Ctrl-C during the loop and at the
// prompt, the cursor queries of a run and the keys typed ahead of it.
//
// The terminal's output processing is switched off, so the screen holds the
// bytes exactly as the program wrote them (the program ends lines with CR LF
// itself).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "core/ascii_case.h"
#include "e2e.h"
#include "pty_session.h"

namespace tw {
namespace {

using namespace tw::testing;
using std::chrono::milliseconds;

constexpr std::string_view kQuery = kCursorQuery;
constexpr milliseconds kPatience{20'000};

std::string withoutQueries(std::string text) {
  for (std::size_t at; (at = text.find(kQuery)) != std::string::npos;) text.erase(at, kQuery.size());
  return text;
}

// The terminal settings the program must leave as it found them.
std::string settingsOf(int fd) {
  termios now{};
  if (tcgetattr(fd, &now) != 0) return "unknown";
  const auto on = [&](tcflag_t flag) { return (now.c_lflag & flag) ? "1" : "0"; };
  return std::string("echo=") + on(ECHO) + " icanon=" + on(ICANON) + " isig=" + on(ISIG) +
         " lflag=" + std::to_string(now.c_lflag) + " iflag=" + std::to_string(now.c_iflag) +
         " vmin=" + std::to_string(now.c_cc[VMIN]) + " vtime=" + std::to_string(now.c_cc[VTIME]);
}

// True when `screen` is `before`, the failure report of `message` and then
// `after`.
bool isReport(const std::string& screen, const std::string& before, const std::string& message,
              const std::string& after) {
  const std::string head = before + message + kStopTail;
  return screen.size() == head.size() + 9 + after.size() && screen.starts_with(head) &&
         isPositionToken(std::string_view(screen).substr(head.size(), 9)) && screen.ends_with(after);
}

// Where the program's standard streams go besides the terminal.
struct Streams {
  bool inputFromNull = false;  // standard input from /dev/null
  std::string outputFile;      // standard output into this file, when set
  bool startOnSignal = false;  // the launcher starts the program on SIGUSR1 (startProgram)
};

// What the launcher reports, with Streams::startOnSignal, once it waits for
// the signal.
const std::string kHolding = "holding\n";

// typwacht started in `folder` by a small launcher on a new pseudo-terminal
// (its standard streams on it, unless `streams` says otherwise). The
// launcher ignores SIGINT itself, waits for the program and then reports
// its exit and whether the terminal settings are as before.
class PtyRun : public PtySession {
 public:
  PtyRun(const fs::path& folder, const std::string& comspec, const Streams& streams = {})
      : PtySession(
            [&](int report) {
              launch(folder, environmentWith({{"COMSPEC", comspec}}), streams, report);
            },
            /*killGroup=*/true) {  // the launcher leads the group the program is in
    answer = answerAsTerminal;
  }

  // What the program showed, without the cursor queries.
  std::string shown() const { return withoutQueries(screen); }
  bool showsAtEnd(const std::string& text) const { return shown().ends_with(text); }

  bool pumpUntil(const std::function<bool()>& done, milliseconds limit = kPatience) {
    return PtySession::pumpUntil(done, limit);
  }
  bool programEnded() const { return reportClosed_; }
  // With Streams::startOnSignal: waits until the launcher holds the
  // program back (false when it does not in time).
  bool holding() {
    if (!pumpUntil([&] { return report.starts_with(kHolding); })) return false;
    report.erase(0, kHolding.size());
    return true;
  }
  // Lets the holding launcher start the program.
  void startProgram() { kill(pid_, SIGUSR1); }
  // The terminal's echo setting, as the program has set it (the settings
  // are those of the program's side).
  bool echoOn() const {
    termios now{};
    return tcgetattr(master_, &now) != 0 || (now.c_lflag & ECHO) != 0;
  }

  // Presses `key` until the program has read one and ended its prompt line.
  // A key that comes before the program starts waiting is discarded as
  // typed ahead, so one press is not enough on a slow machine.
  // Each press waits until the program has switched echo off, so that no
  // key is echoed by a terminal still in line mode.
  bool pressKeyAtPrompt(std::string_view key) {
    const auto lineEnded = [&] { return showsAtEnd(kPrompt + "\r\n"); };
    for (int press = 0; press < 10; ++press) {
      if (!pumpUntil([&] { return lineEnded() || !echoOn(); })) return false;
      if (lineEnded()) return true;
      type(key);
      if (pumpUntil(lineEnded, milliseconds(2000))) return true;
    }
    return false;
  }

  // Waits for the launcher's report and the end of the terminal; the report
  // ("" when the run did not end in time).
  std::string finish() {
    if (!pumpUntil([this] { return reportClosed_ && masterClosed_; })) return "";
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    return report;
  }

 private:
  // Standard error stays on the terminal in every case.
  [[noreturn]] static void launch(const fs::path& folder, const std::vector<std::string>& environment,
                                  const Streams& streams, int report) {
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    termios settings{};
    tcgetattr(2, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(2, TCSANOW, &settings);
    if (streams.inputFromNull) dup2(open("/dev/null", O_RDONLY), 0);
    if (!streams.outputFile.empty()) dup2(open(streams.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    signal(SIGINT, SIG_IGN);
    if (streams.startOnSignal) {
      sigset_t start;
      sigemptyset(&start);
      sigaddset(&start, SIGUSR1);
      sigprocmask(SIG_BLOCK, &start, nullptr);
      send(report, kHolding);
      int signal = 0;
      sigwait(&start, &signal);
      sigprocmask(SIG_UNBLOCK, &start, nullptr);
    }
    const std::string before = settingsOf(2);
    const pid_t program = fork();
    if (program == 0) {
      signal(SIGINT, SIG_DFL);
      if (chdir(folder.c_str()) == 0) {
        char* const argv[] = {const_cast<char*>(TYPWACHT_BIN), nullptr};
        execve(TYPWACHT_BIN, argv, envp.data());
      }
      _exit(127);
    }
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string after = settingsOf(2);
    const std::string end = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "killed";
    // What the program left in the terminal's input, a shell would read next.
    send(report, end + (after == before ? ", settings kept: " : ", settings changed: ") + after + "; input left: [" +
                     pendingInput(2) + "]");
    _exit(0);
  }

  // Answers as a terminal would: the cursor stands after the characters
  // written since the last line end.
  static std::string answerAsTerminal(std::string_view screenBefore) {
    const std::string before = withoutQueries(std::string(screenBefore));
    const std::size_t lineStart = before.find_last_of("\r\n");
    const std::size_t onLine = lineStart == std::string::npos ? before.size() : before.size() - lineStart - 1;
    return "\x1b[1;" + std::to_string(onLine + 1) + "R";
  }
};

// The launcher's report after a run that ended normally and left the
// terminal as it found it (echo, line mode and signal keys on).
const std::string kKept = "exit 0, settings kept: echo=1 icanon=1 isig=1";

// At the console a failure report is followed by an empty line and the key
// prompt; the program waits until a key comes (Ctrl-C counts as a key
// there), then ends the prompt line and exits with status 0.
TEST(StopAtConsole, FailureReportPromptsAndWaitsForOneKey) {
  static const struct {
    const char* name;
    bool missingInterpreter;  // else a read-only empty picture
    const char* key;
    const char* before;  // what stands before the report's line break
    const char* message;
  } cases[] = {
      {"missing interpreter, letter", true, "x", "Pruefen der jpg", "Unzulässiger Funktionsaufruf"},
      {"read-only empty picture, Ctrl-C", false, "\x03", "Pruefen der jpg, jpeg und gif Dateien.\r\n",
       "Pfad-/Datei-Zugriffsfehler"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.write("leer.jpg", "");
    if (!c.missingInterpreter) chmod((folder / "leer.jpg").c_str(), 0444);
    PtyRun run(folder.path(), c.missingInterpreter ? (folder / "kein-interpreter").string() : "");
    ASSERT_TRUE(run.started()) << c.name;
    ASSERT_TRUE(run.pumpUntil([&] { return run.showsAtEnd(kPrompt); })) << c.name << ": " << run.shown();
    const std::string before = kBanner + c.before + "\r\n";
    EXPECT_TRUE(isReport(run.shown(), before, c.message, "\r\n\r\n" + kPrompt)) << c.name << ": " << run.shown();
    // No key yet: the program is still there, and nothing follows the prompt.
    EXPECT_FALSE(run.pumpUntil([&] { return run.programEnded(); }, milliseconds(500))) << c.name;
    EXPECT_TRUE(run.showsAtEnd(kPrompt)) << c.name;
    ASSERT_TRUE(run.pressKeyAtPrompt(c.key)) << c.name << ": " << run.shown();
    const std::string end = run.finish();
    EXPECT_TRUE(end.starts_with(kKept)) << c.name << ": " << end;
    EXPECT_TRUE(isReport(run.shown(), before, c.message, "\r\n\r\n" + kPrompt + "\r\n")) << c.name;
    EXPECT_TRUE(folder.exists("typwacht.qua") != c.missingInterpreter) << c.name;
  }
}

// A key that sends several bytes, here an arrow key, is one key at the
// prompt: the program reads all of it, and none of it is left for the shell.
TEST(StopAtConsole, AnArrowKeyAtThePromptLeavesNothingInTheInput) {
  TempFolder folder;
  PtyRun run(folder.path(), (folder / "kein-interpreter").string());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.pumpUntil([&] { return run.showsAtEnd(kPrompt); })) << run.shown();
  ASSERT_TRUE(run.pressKeyAtPrompt("\x1b[A")) << run.shown();
  const std::string end = run.finish();
  EXPECT_TRUE(end.starts_with(kKept)) << end;
  EXPECT_TRUE(end.ends_with("; input left: []")) << end;
  EXPECT_TRUE(run.showsAtEnd("\r\n\r\n" + kPrompt + "\r\n")) << run.shown();
}

// Standard input or output not at the console: the report is written, but
// no prompt follows and no key is awaited.
TEST(StopAtConsole, InputOrOutputElsewhereGivesTheReportWithoutPrompt) {
  static const struct {
    const char* name;
    bool inputFromNull;
    bool outputToFile;
  } cases[] = {
      {"input from /dev/null", true, false},
      {"output to a file", false, true},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    TempFolder aside;
    const std::string outFile = c.outputToFile ? (aside / "out").string() : "";
    PtyRun run(folder.path(), (folder / "kein-interpreter").string(), Streams{c.inputFromNull, outFile});
    ASSERT_TRUE(run.started()) << c.name;
    const std::string end = run.finish();
    EXPECT_TRUE(end.starts_with(kKept)) << c.name << ": " << end;
    const std::string written = c.outputToFile ? aside.read("out") : run.shown();
    EXPECT_TRUE(isReport(written, kBanner + "Pruefen der jpg\r\n", "Unzulässiger Funktionsaufruf", "\r\n"))
        << c.name << ": " << written;
    EXPECT_TRUE(!c.outputToFile || run.shown().empty()) << c.name << ": " << run.shown();
  }
}

// Ctrl-C at the console during the loop: "*Unterbrochen*" continues the
// line the cursor is on, the prompt follows on the next line, and one key
// ends the program.
TEST(StopAtConsole, CtrlCDuringTheLoopMarksTheLineAndPrompts) {
  TempFolder folder;
  PtyRun run(folder.path(), kScripts + "interrupt-long-listing.sh");
  ASSERT_TRUE(run.started());
  // The progress line ends only after the join, so the loop has begun.
  ASSERT_TRUE(run.pumpUntil([&] { return run.showsAtEnd(kBanner + kProgress); })) << run.shown();
  run.type("\x03");
  ASSERT_TRUE(run.pumpUntil([&] { return run.showsAtEnd(kPrompt) || run.programEnded(); })) << run.shown();
  // The terminal itself echoes the interrupt key as ^C; that is not the
  // program's output.
  const auto programOutput = [&] {
    std::string text = run.shown();
    for (std::size_t at; (at = text.find("^C")) != std::string::npos;) text.erase(at, 2);
    return text;
  };
  EXPECT_EQ(programOutput(), kBanner + kProgress + "*Unterbrochen*\r\n" + kPrompt);
  EXPECT_FALSE(run.pumpUntil([&] { return run.programEnded(); }, milliseconds(500)));
  ASSERT_TRUE(run.pressKeyAtPrompt("x")) << run.shown();
  const std::string end = run.finish();
  EXPECT_TRUE(end.starts_with(kKept)) << end;
  EXPECT_EQ(programOutput(), kBanner + kProgress + "*Unterbrochen*\r\n" + kPrompt + "\r\n");
  EXPECT_TRUE(folder.exists("typwacht.qua"));
}

// `count` mislabelled pictures (GIF bytes under .jpg), every second one
// named in capitals as a camera names them.
void fillWithMislabelled(const TempFolder& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = "bild" + std::to_string(100 + i) + ".jpg";
    folder.write(i % 2 == 0 ? name : upperAscii(name), gifBytes());
  }
}

std::string summaryOf(int count) {
  const std::string n = std::to_string(count);
  return n + " Dateien (GIFs: " + n + "), davon wurden " + n + " Dateien korrigiert.\r\n";
}

// The bundled interpreter notes for each command that it wrote nothing to
// the console, so a run asks the terminal only at its start. Another
// interpreter (here the same program, but named by COMSPEC, so not known
// as the bundled one) is asked about after each of its commands: the three
// listings, the join and every rename.
TEST(RunAtConsole, OnlyTheStartAndAnotherInterpretersCommandsAskTheCursor) {
  constexpr int kPictures = 12;
  static const struct {
    const char* name;
    bool bundled;
    int queries;
  } cases[] = {
      {"bundled interpreter", true, 1},
      {"interpreter named by COMSPEC", false, 1 + 4 + kPictures},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    fillWithMislabelled(folder, kPictures);
    PtyRun run(folder.path(), c.bundled ? "" : TYPWACHT_CMD_BIN);
    ASSERT_TRUE(run.started()) << c.name;
    const std::string end = run.finish();
    EXPECT_TRUE(end.starts_with(kKept)) << c.name << ": " << end;
    EXPECT_TRUE(run.showsAtEnd(summaryOf(kPictures))) << c.name << ": " << run.shown();
    EXPECT_EQ(run.queries, c.queries) << c.name;
    for (const std::string& name : folder.names()) EXPECT_TRUE(name.ends_with(".gif")) << c.name << ": " << name;
  }
}

// Keys typed while the program starts meet its cursor query: they are read
// with the answer and handed back, so that they wait for the shell
// afterwards as they would after any other program, in the order typed.
// Nothing else of the run reads the terminal's input.
TEST(RunAtConsole, KeysTypedAheadSurviveTheRun) {
  static const struct {
    const char* name;
    const char* typed;
    const char* waiting;  // the terminal turns CR into a line end
  } cases[] = {
      {"part of a line", "ls -l", "ls -l"},
      {"a whole line and part of the next", "cd ..\rls", "cd ..\nls"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    fillWithMislabelled(folder, 6);
    Streams streams;
    streams.startOnSignal = true;
    PtyRun run(folder.path(), "", streams);
    ASSERT_TRUE(run.started()) << c.name;
    ASSERT_TRUE(run.holding()) << c.name;
    run.type(c.typed);
    // The terminal has taken the keys once it has echoed them.
    const std::string echo = std::string(c.typed).substr(std::string(c.typed).rfind('\r') + 1);
    ASSERT_TRUE(run.pumpUntil([&] { return run.screen.ends_with(echo); })) << c.name << ": " << run.screen;
    run.startProgram();
    const std::string end = run.finish();
    EXPECT_TRUE(end.starts_with(kKept)) << c.name << ": " << end;
    EXPECT_TRUE(end.ends_with("; input left: [" + std::string(c.waiting) + "]")) << c.name << ": " << end;
    EXPECT_TRUE(run.showsAtEnd(summaryOf(6))) << c.name << ": " << run.shown();
    EXPECT_EQ(run.queries, 1) << c.name;
  }
}

}  // namespace
}  // namespace tw
