// The progress of a long check at a terminal, under a pseudo-terminal: the
// check runs in a child whose standard output and error are the terminal,
// its time told by a clock that moves on at each look, so that no test
// sleeps. The line is drawn once the check has taken a second, erased
// before each report line and at the end: what stays on the screen is the
// report alone.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "os/fd.h"
#include "os/real_folder.h"
#include "pty_session.h"
#include "scan/check.h"
#include "scan/picture_type.h"
#include "scan/progress.h"

namespace tw::scan {
namespace {

using namespace tw::testing;

class CheckOnTerminal : public PtySession {
 public:
  // `reportElsewhere`: standard output is not the terminal.
  CheckOnTerminal(const fs::path& folder, Options options, bool reportElsewhere = false)
      : PtySession(
            [&](int) {
              if (reportElsewhere) dup2(open("/dev/null", O_WRONLY), 1);
              termios settings{};
              tcgetattr(2, &settings);
              settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written
              tcsetattr(2, TCSANOW, &settings);
              // 300 ms pass at each look at the clock.
              static Progress::Clock::time_point now{};
              Progress progress([](std::string_view text) { os::writeAll(2, text); },
                                [] { return now += std::chrono::milliseconds(300); });
              const auto output = makeOutputSink(1);
              const auto erasing = makeErasingSink(*output, progress);
              Access access;
              access.output = os::sameTerminal(1, 2) ? erasing.get() : output.get();
              access.progress = &progress;
              access.openFolder = [](std::string_view path) { return openRealFolder(path, wantsLongerHead); };
              access.kindOf = kindOfPath;
              options.operands = {folder.string() + "/"};
              _exit(runCheck(options, access).exitStatus);
            },
            /*killGroup=*/false) {}

  std::string finish() {
    pumpUntil([this] { return masterClosed_; }, milliseconds(20'000));
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    return screen;
  }
};

// The lines a terminal shows of `bytes`: a carriage return goes back to
// the line's start, what follows overwrites a character a column; blanks
// at a line's end do not show.
std::vector<std::string> shownLines(const std::string& bytes) {
  std::vector<std::vector<std::string>> lines(1);
  std::size_t column = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const char c = bytes[at];
    if (c == '\n' || c == '\r') {
      if (c == '\n') lines.emplace_back();
      column = 0;
      ++at;
      continue;
    }
    std::size_t length = 1;
    while (at + length < bytes.size() && (static_cast<unsigned char>(bytes[at + length]) & 0xC0) == 0x80) ++length;
    std::vector<std::string>& line = lines.back();
    if (column < line.size()) line[column] = bytes.substr(at, length); else line.push_back(bytes.substr(at, length));
    ++column;
    at += length;
  }
  std::vector<std::string> shown;
  for (const auto& line : lines) {
    std::string text;
    for (const std::string& cell : line) text += cell;
    shown.push_back(text.erase(text.find_last_not_of(' ') + 1));
  }
  if (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

TEST(ProgressOnATerminal, ShownOnALongCheckAndNeverLeftOnTheReport) {
  TempFolder folder;
  for (int i = 0; i < 12; ++i) folder.write("ok" + std::to_string(10 + i) + ".gif", gifBytes());
  folder.write("p1.jpg", gifBytes());
  folder.write("p2.jpg", gifBytes());
  Options options;
  options.jobs = 1;
  options.dryRun = true;
  CheckOnTerminal run(folder.path(), options);
  ASSERT_TRUE(run.started());
  const std::string screen = run.finish();
  const std::string prefix = folder.path().string() + "/";
  EXPECT_NE(screen.find("\rtypwacht: geprüft 4"), std::string::npos) << "drawn after a second: " << screen;
  EXPECT_NE(screen.find("\rtypwacht: geprüft 12"), std::string::npos) << screen;
  // Erased before each report line: no line of the report starts behind it.
  for (const std::string& line : {prefix + "p1.jpg", prefix + "p2.jpg", std::string("Probelauf")}) {
    const std::string before = screen.substr(0, screen.find(line));
    const std::size_t blanks = before.size() - 1 - before.find_last_not_of(' ', before.size() - 2);
    EXPECT_TRUE(before.ends_with("\r") && blanks > 1 && before[before.size() - 1 - blanks] == '\r')
        << line << ": " << screen;
  }
  EXPECT_EQ(shownLines(screen),
            (std::vector<std::string>{
                prefix + "p1.jpg: GIF, würde umbenannt in " + prefix + "p1.gif",
                prefix + "p2.jpg: GIF, würde umbenannt in " + prefix + "p2.gif",
                "Probelauf, geprüft: 14 - in Ordnung: 12, würden umbenannt: 2, würden gelöscht: 0, belassen: 0",
                "Zum Ausführen: typwacht -j 1 " + prefix}));
}

// With the report elsewhere, the line stands on the terminal until the end.
TEST(ProgressOnATerminal, ErasedAtTheEndWhenTheReportGoesElsewhere) {
  TempFolder folder;
  for (int i = 0; i < 12; ++i) folder.write("ok" + std::to_string(10 + i) + ".gif", gifBytes());
  Options options;
  options.jobs = 1;
  CheckOnTerminal run(folder.path(), options, /*reportElsewhere=*/true);
  ASSERT_TRUE(run.started());
  const std::string screen = run.finish();
  EXPECT_NE(screen.find("\rtypwacht: geprüft 12"), std::string::npos) << screen;
  EXPECT_EQ(shownLines(screen), std::vector<std::string>{}) << screen;
}

TEST(Progress, DrawnAfterASecondNowAndThenAndErasedWholly) {
  std::string written;
  Progress::Clock::time_point now{};
  Progress progress([&](std::string_view text) { written += text; }, [&] { return now; });
  Tally tally;
  tally.checked = 5;
  now += std::chrono::milliseconds(999);
  progress.update(tally);
  EXPECT_EQ(written, "") << "a check shorter than a second shows none";
  progress.erase();
  EXPECT_EQ(written, "");
  now += std::chrono::milliseconds(1);
  progress.update(tally);
  EXPECT_EQ(written, "\rtypwacht: geprüft 5 …");
  tally.checked = 6;
  now += std::chrono::milliseconds(199);
  progress.update(tally);
  EXPECT_EQ(written, "\rtypwacht: geprüft 5 …") << "not redrawn within 200 ms";
  now += std::chrono::milliseconds(1);
  tally.renamed = 2;
  progress.update(tally);
  EXPECT_EQ(written, "\rtypwacht: geprüft 5 …\rtypwacht: geprüft 6, umbenannt 2 …");
  written.clear();
  progress.erase();
  EXPECT_EQ(written, "\r" + std::string(34, ' ') + "\r") << "as many blanks as characters stood";
  written.clear();
  progress.erase();
  EXPECT_EQ(written, "");
  // A shorter line after a longer one leaves nothing of the longer.
  progress.update(tally);
  tally.renamed = 0;
  now += std::chrono::milliseconds(200);
  progress.update(tally);
  EXPECT_EQ(shownLines(written), std::vector<std::string>{"typwacht: geprüft 6 …"});
}

}  // namespace
}  // namespace tw::scan
