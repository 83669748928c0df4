// The real command runner: which interpreter it starts, how the text reaches
// it, start failures, and Ctrl-C while the interpreter runs. Interpreters are
// small scripts; the program's own side never involves a shell.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/failure.h"
#include "e2e.h"
#include "fakes.h"
#include "listing/stopping_steps.h"
#include "platform/command_runner.h"
#include "os/interrupt.h"
#include "platform/run_index.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using testing::kScripts;
using testing::TempFolder;

const std::string kRecorder = kScripts + "record-arguments.sh";

// Replaces the process environment for its lifetime.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (auto& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
    saved_ = environ;
    environ = pointers_.data();
  }
  ~ScopedEnvironment() { environ = saved_; }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
  char** saved_ = nullptr;
};

using Call = std::vector<std::string>;  // the interpreter's $0, then its arguments

// The records the recorder script appended to `log`.
std::vector<Call> readCalls(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::vector<Call> calls;
  std::string record;
  while (std::getline(in, record)) {
    Call call;
    std::size_t start = 0;
    for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
      call.push_back(record.substr(start, end - start));
    calls.push_back(call);
  }
  return calls;
}

void writeScript(const fs::path& path, const std::string& body) {
  std::ofstream(path, std::ios::binary) << body;
  fs::permissions(path, fs::perms::owner_all);
}

// Runs in a fresh current folder with a recording console; the keyboard
// watch is in place as in the program.
class PosixCommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    savedCwd_ = cwd;
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    clearInterruptRequest();
  }
  void TearDown() override {
    EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
    clearInterruptRequest();
  }

  // The environment of a run: PATH and the recorder's log, then `entries`.
  std::vector<std::string> environmentWith(std::vector<std::string> entries) const {
    entries.insert(entries.begin(), {"PATH=/usr/bin:/bin", "TW_ARGS_LOG=" + log.string()});
    return entries;
  }
  // Runs `text` with `entries` as the environment, as the run does; the
  // failure code it stops with, if any.
  std::optional<FailureCode> run(std::string_view text, std::vector<std::string> entries) {
    const ScopedEnvironment environment(environmentWith(std::move(entries)));
    try {
      runCommandOrStop(*runner, text);
    } catch (const FailureStop& stop) {
      return stop.code();
    }
    return std::nullopt;
  }
  std::optional<FailureCode> runWithRecorder(std::string_view text) { return run(text, {"COMSPEC=" + kRecorder}); }

  TempFolder work;
  TempFolder aside;  // logs and scripts, outside the current folder
  const fs::path log = aside / "calls.log";
  KeyboardWatch watch;
  testing::FakeTerminal terminal;
  Console console{terminal};
  std::unique_ptr<CommandRunner> runner = makeCommandRunner(console);

 private:
  std::string savedCwd_;
};

TEST_F(PosixCommandRunnerTest, TextArrivesAsOneArgumentExactlyAndRunsNothingElse) {
  static const char* const texts[] = {
      "dir *.jpg >tw-gif.txt",         "ren a.jpg b.gif; touch pwned",
      "ren a.jpg b.gif | touch pwned", "ren $(touch pwned).jpg x.gif",
      "ren `touch pwned`.jpg x.gif",   "ren 'it''s'.jpg \"x\\\".gif & touch pwned",
      "  ren  two  spaces  ",          "",
  };
  for (const std::string text : texts) {
    EXPECT_EQ(runWithRecorder(text), std::nullopt) << text;
    const auto calls = readCalls(log);
    ASSERT_FALSE(calls.empty()) << text;
    EXPECT_EQ(calls.back(), (Call{kRecorder, "/C", text})) << text;
    EXPECT_TRUE(work.names().empty()) << text;
  }
  EXPECT_EQ(readCalls(log).size(), std::size(texts));
}

TEST_F(PosixCommandRunnerTest, TextOf124CharactersRunsOneOf125StartsNothing) {
  const std::string longest = "ren " + std::string(120, 'a');
  ASSERT_EQ(longest.size(), 124u);
  EXPECT_EQ(runWithRecorder(longest), std::nullopt);
  EXPECT_EQ(readCalls(log), (std::vector<Call>{{kRecorder, "/C", longest}}));

  EXPECT_EQ(runWithRecorder(longest + "a"), FailureCode::kIllegalFunctionCall);
  EXPECT_EQ(readCalls(log).size(), 1u);
}

TEST_F(PosixCommandRunnerTest, InterpreterThatCannotStartStopsTheRun) {
  const fs::path plain = aside / "plain-file";
  std::ofstream(plain) << "touch pwned\n";
  const fs::path noInterpreterLine = aside / "no-interpreter-line";
  writeScript(noInterpreterLine, "touch pwned\n");  // executable, but no program: never a shell
  const struct {
    const char* name;
    std::string comspec;
  } cases[] = {
      {"missing file", (aside / "missing").string()},
      {"missing folder", (aside / "missing" / "cmd").string()},
      {"not executable", plain.string()},
      {"no interpreter line", noInterpreterLine.string()},
      {"a folder", aside.path().string()},
      {"empty value", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("dir *.jpg >tw-gif.txt", {"COMSPEC=" + c.comspec}), FailureCode::kIllegalFunctionCall) << c.name;
    EXPECT_TRUE(work.names().empty()) << c.name;
    // The keyboard watch is back in place.
    std::raise(SIGINT);
    EXPECT_TRUE(interruptRequested()) << c.name;
    clearInterruptRequest();
  }
}

// A COMSPEC that is no absolute path would name whatever program the
// picture folder holds under that name; it is never started.
TEST_F(PosixCommandRunnerTest, RelativeInterpreterIsNeverStarted) {
  fs::create_directory(work / "sub");
  for (const char* name : {"cmd", "sub/cmd"}) writeScript(work / name, "#!/bin/sh\ntouch pwned\n");
  const std::vector<std::string> before = work.names();
  for (const char* comspec : {"cmd", "./cmd", "sub/cmd", "sub/../cmd"}) {
    EXPECT_EQ(run("dir *.jpg >tw-gif.txt", {std::string("COMSPEC=") + comspec}), FailureCode::kIllegalFunctionCall)
        << comspec;
    EXPECT_EQ(work.names(), before) << comspec;
  }
}

TEST_F(PosixCommandRunnerTest, TextWithNulByteIsNotCutShort) {
  EXPECT_EQ(runWithRecorder(std::string_view("ren a.jpg\0 b.gif", 17)), FailureCode::kIllegalFunctionCall);
  EXPECT_TRUE(readCalls(log).empty());
}

TEST_F(PosixCommandRunnerTest, InterpreterIsTheFirstEntryBeginningWithExactlyComspec) {
  const fs::path chosen = aside / "chosen";
  const fs::path other = aside / "other";
  fs::copy_file(kRecorder, chosen);
  fs::copy_file(kRecorder, other);
  const std::string c = "COMSPEC=" + chosen.string();
  const std::string o = other.string();
  const struct {
    const char* name;
    std::vector<std::string> entries;
  } cases[] = {
      {"only entry", {c}},
      {"two entries", {c, "COMSPEC=" + o}},
      {"lower case before", {"comspec=" + o, c}},
      {"longer name before", {"COMSPECX=" + o, c}},
      {"space before", {" COMSPEC=" + o, c}},
      {"prefixed name before", {"MYCOMSPEC=" + o, c}},
      {"no equals sign before", {"COMSPEC", c}},
  };
  for (const auto& k : cases) {
    fs::remove(log);
    EXPECT_EQ(run("dir *.gif >tw-jpg.txt", k.entries), std::nullopt) << k.name;
    EXPECT_EQ(readCalls(log), (std::vector<Call>{{chosen.string(), "/C", "dir *.gif >tw-jpg.txt"}})) << k.name;
  }
}

// The program keeps its start's names for the freeze only when the bundled
// interpreter runs every command: by the same rule as the runner's choice.
TEST_F(PosixCommandRunnerTest, TheBundledInterpreterRunsOnlyWithoutAComspecEntry) {
  static const struct {
    std::vector<std::string> entries;
    bool bundled;
  } cases[] = {
      {{}, true},
      {{"comspec=/bin/true", "COMSPECX=/bin/true", "MYCOMSPEC=/bin/true"}, true},
      {{"COMSPEC=/bin/true"}, false},
      {{"COMSPEC=relative"}, false},
      {{"COMSPEC="}, false},
  };
  for (const auto& c : cases) {
    const ScopedEnvironment environment(c.entries);
    EXPECT_EQ(bundledInterpreterRuns(), c.bundled) << (c.entries.empty() ? "none" : c.entries.front());
  }
}

TEST_F(PosixCommandRunnerTest, InterruptSentToTheProgramMeanwhileIsIgnored) {
  const fs::path script = aside / "interrupt-parent";
  writeScript(script, "#!/bin/sh\nkill -INT $PPID\nkill -INT $PPID\n");
  EXPECT_EQ(run("dir *.jpg >tw-gif.txt", {"COMSPEC=" + script.string()}), std::nullopt);
  EXPECT_FALSE(interruptRequested());
  std::raise(SIGINT);
  EXPECT_TRUE(interruptRequested());
}

TEST_F(PosixCommandRunnerTest, InterpreterStartsWithDefaultSignalActions) {
  // The program ignores SIGPIPE (from its main on) and SIGINT (while the
  // interpreter runs); the interpreter must not inherit either.
  struct sigaction ignore {
  }, savedPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  for (const char* signal : {"INT", "PIPE"}) {
    const fs::path script = aside / (std::string("raise-") + signal);
    writeScript(script, "#!/bin/sh\nkill -" + std::string(signal) + " $$\nprintf survived >> \"$TW_ARGS_LOG\"\n");
    fs::remove(log);
    // Ended by its signal, the interpreter stops the run: SIGINT as an
    // interruption, any other with "Unzulässiger Funktionsaufruf".
    bool interrupted = false;
    std::optional<FailureCode> stopped;
    try {
      stopped = run("dir", {"COMSPEC=" + script.string()});
    } catch (const Interruption&) {
      interrupted = true;
    }
    EXPECT_EQ(interrupted, std::string(signal) == "INT") << signal;
    if (!interrupted) {
      EXPECT_EQ(stopped, FailureCode::kIllegalFunctionCall) << signal;
    }
    EXPECT_FALSE(interruptRequested()) << signal;
    EXPECT_FALSE(fs::exists(log)) << signal << ": the interpreter outlived its own signal";
  }
  sigaction(SIGPIPE, &savedPipe, nullptr);
}

// The program ignores SIGXFSZ too (its own output past a file-size limit
// must not end it); the interpreter starts with none of the program's
// ignored signals ignored.
TEST_F(PosixCommandRunnerTest, InterpreterIgnoresNoSignalTheProgramIgnores) {
  struct sigaction ignore {
  }, savedPipe{}, savedSize{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigaction(SIGXFSZ, &ignore, &savedSize);
  const fs::path script = aside / "ignored";
  writeScript(script, "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status >> \"$TW_ARGS_LOG\"\n");
  fs::remove(log);
  EXPECT_EQ(run("dir", {"COMSPEC=" + script.string()}), std::nullopt);
  std::ifstream in(log);
  std::string mask;
  ASSERT_TRUE(in >> mask);
  const unsigned long long ignored = std::stoull(mask, nullptr, 16);
  for (const int signal : {SIGINT, SIGPIPE, SIGXFSZ})
    EXPECT_EQ(ignored & (1ULL << (signal - 1)), 0u) << "signal " << signal << " ignored: " << mask;
  sigaction(SIGPIPE, &savedPipe, nullptr);
  sigaction(SIGXFSZ, &savedSize, nullptr);
}

// The run index goes to the bundled interpreter only, announced in place of
// any TYPWACHT_RUN of the program's own environment; an interpreter named by
// COMSPEC sees the environment and descriptors it would see without one.
// The bundled one notes whether it wrote to standard output, and only then
// is the cursor asked (the fake terminal says it stands at column 5).
TEST_F(PosixCommandRunnerTest, OnlyTheBundledInterpreterIsHandedTheRunIndex) {
  const auto here = dos::DosView::openCurrent();
  ASSERT_TRUE(here.ok());
  const auto index = RunIndex::create(here.value);
  ASSERT_TRUE(index);
  runner = makeCommandRunner(console, index.get());
  terminal.column = 5;
  const std::string descriptor = std::to_string(index->descriptor());

  const fs::path script = aside / "record-index";
  writeScript(script,
              "#!/bin/sh\nprintf '%s|' \"$TYPWACHT_RUN\" >> \"$TW_ARGS_LOG\"\n"
              "[ -e /proc/self/fd/" +
                  descriptor +
                  " ] && printf inherited >> \"$TW_ARGS_LOG\"\n"
                  "exit 0\n");
  EXPECT_EQ(run("dir", {"COMSPEC=" + script.string(), "TYPWACHT_RUN=7"}), std::nullopt);
  std::ifstream in(log);
  std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "7|");
  EXPECT_EQ(console.lineCount(), 5) << "another interpreter may have written";

  static const struct {
    const char* text;
    int lineCount;
  } cases[] = {
      {"dir *.jpg >nul", 0},
      {"ren fehlt.jpg neu.jpg", 5},
      {"ren fehlt.jpg fehlt.gif >nul", 0},
  };
  for (const auto& c : cases) {
    console.lineBreakDirect();
    EXPECT_EQ(run(c.text, {"TYPWACHT_RUN=7"}), std::nullopt) << c.text;
    EXPECT_EQ(console.lineCount(), c.lineCount) << c.text;
  }
}

// The program copied into a layout of its own, without COMSPEC, finds the
// bundled interpreter beside itself or where an installation puts it.
TEST(BundledInterpreterTest, FoundBesideTheProgramOrInstalled) {
  static const struct {
    const char* name;
    bool beside;
    bool installed;
    const char* expected;  // relative to the layout's root, or null: none found
  } cases[] = {
      {"beside", true, false, "bin/typwacht-cmd"},
      {"installed", false, true, "libexec/typwacht/typwacht-cmd"},
      {"both", true, true, "bin/typwacht-cmd"},
      {"neither", false, false, nullptr},
  };
  for (const auto& c : cases) {
    const TempFolder layout;
    const TempFolder work;
    fs::create_directories(layout / "bin");
    fs::create_directories(layout / "libexec/typwacht");
    fs::copy_file(TYPWACHT_BIN, layout / "bin/typwacht");
    if (c.beside) fs::copy_file(kRecorder, layout / "bin/typwacht-cmd");
    if (c.installed) fs::copy_file(kRecorder, layout / "libexec/typwacht/typwacht-cmd");
    const fs::path log = layout / "calls.log";
    // A lower-case entry is not COMSPEC.
    auto env = testing::environmentWith({{"COMSPEC", ""}, {"comspec", kRecorder}});
    env.push_back("TW_ARGS_LOG=" + log.string());

    const auto outcome = testing::runIn(work.path(), {(layout / "bin/typwacht").string()}, env);
    EXPECT_EQ(outcome.status, 0) << c.name;
    const auto calls = readCalls(log);
    if (!c.expected) {
      EXPECT_TRUE(calls.empty()) << c.name;
      EXPECT_NE(outcome.out.find(messageText(FailureCode::kIllegalFunctionCall)), std::string::npos)
          << c.name << ": " << outcome.out;
      continue;
    }
    ASSERT_FALSE(calls.empty()) << c.name << ": " << outcome.out;
    ASSERT_EQ(calls.front().size(), 3u) << c.name;
    EXPECT_EQ(fs::canonical(calls.front()[0]), fs::canonical(layout / c.expected)) << c.name;
    EXPECT_EQ(calls.front()[1], "/C") << c.name;
    EXPECT_EQ(calls.front()[2], "dir *.jpg >tw-gif.txt") << c.name;
  }
}

}  // namespace
}  // namespace tw
