// Ctrl-C as SIGINT sent to the built typwacht, with its output redirected to
// a file: during the loop over a long listing, and while the interpreter
// runs a command.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "e2e.h"
#include "listing/listing_collection.h"

namespace tw {
namespace {

using namespace tw::testing;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kPatience{20'000};

// Polls `done` until it holds (true) or `kPatience` has passed (false).
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// typwacht running in `folder` with standard input from /dev/null and
// standard output into a file beside it, which the test can read while the
// run goes on.
class RunningTypwacht {
 public:
  RunningTypwacht(const fs::path& folder, const std::map<std::string, std::string>& env) {
    const std::string outPath = (aside_ / "out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(TYPWACHT_BIN), nullptr};
    if (posix_spawn(&pid_, TYPWACHT_BIN, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningTypwacht() {
    if (pid_ > 0 && status_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  RunningTypwacht(const RunningTypwacht&) = delete;
  RunningTypwacht& operator=(const RunningTypwacht&) = delete;

  bool started() const { return pid_ > 0; }
  std::string out() const { return aside_.read("out"); }
  void interrupt() const { kill(pid_, SIGINT); }

  // The exit status once the run has ended (-1 when a signal ended it);
  // -2 when it is still running after kPatience.
  int finish() {
    waitFor([this] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    });
    return status_;
  }

 private:
  static constexpr int kRunning = -2;
  TempFolder aside_;
  pid_t pid_ = -1;
  int status_ = kRunning;
};

// SIGINT while the loop works through a long listing: the entry in hand is
// finished, "*Unterbrochen*" is the last text, the combined listing stays.
// Two signals before the next check are one interruption. A listing of a
// picture that is there has it looked at ahead on other threads, which
// take no signal; the picture stays as it was.
TEST(Interrupt, DuringTheLoopEndsWithTheMarkAndKeepsTheListing) {
  static const struct {
    const char* name;
    int signals;
    const char* picture;  // named by every line, when not empty
  } cases[] = {
      {"one SIGINT", 1, ""},
      {"two SIGINTs back to back", 2, ""},
      {"one SIGINT while pictures are looked at", 1, "bild"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    if (*c.picture != '\0') folder.write(std::string(c.picture) + ".gif", gifBytes());
    RunningTypwacht run(folder.path(), {{"COMSPEC", kScripts + "interrupt-long-listing.sh"},
                                        {"TW_PICTURE", c.picture},
                                        {"TW_LINES", *c.picture != '\0' ? "500000" : ""}});
    ASSERT_TRUE(run.started()) << c.name;
    // The progress line ends only after the join, so the loop has begun.
    ASSERT_TRUE(waitFor([&] { return run.out() == kBanner + kProgress && folder.exists("typwacht.qua"); }))
        << c.name << ": " << run.out();
    for (int i = 0; i < c.signals; ++i) run.interrupt();
    EXPECT_EQ(run.finish(), 0) << c.name;
    EXPECT_EQ(run.out(), kBanner + kProgress + "*Unterbrochen*") << c.name;
    EXPECT_TRUE(folder.exists("typwacht.qua")) << c.name;
    for (const char* partial : {"tw-gif.txt", "tw-jpg.txt", "tw-jpeg.txt"})
      EXPECT_FALSE(folder.exists(partial)) << c.name << ": " << partial;
    if (*c.picture != '\0') {
      EXPECT_EQ(folder.read(std::string(c.picture) + ".gif"), gifBytes()) << c.name;
    }
  }
}

// SIGINT that reaches the program while DIR, COPY or REN runs belongs to the
// command: the run goes on to its summary.
TEST(Interrupt, SentWhileTheInterpreterRunsDoesNotStopTheRun) {
  TempFolder folder;
  TempFolder aside;
  folder.write("urlaub.jpg", gifBytes());
  const std::string log = (aside / "kills").string();
  const Outcome run = runIn(
      folder.path(), {TYPWACHT_BIN},
      environmentWith(
          {{"COMSPEC", kScripts + "interrupt-parent-comspec.sh"}, {"TW_CMD", TYPWACHT_CMD_BIN}, {"TW_KILL_LOG", log}}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner + kProgress + "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n" +
                         "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  std::string commands;
  for (const std::string_view command : {kListJpgCommand, kListJpegCommand, kListGifCommand, kJoinCommand})
    commands += std::string(command) + "\n";
  EXPECT_EQ(aside.read("kills"), commands + "ren urlaub.jpg urlaub.gif >nul\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"urlaub.gif"});
}

}  // namespace
}  // namespace tw
