// The text report as it reaches a descriptor: at a terminal (a
// pseudo-terminal here), and through a sink told to hand on every line,
// each line is there to read before the next row is made.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "scan/report.h"

namespace tw::scan {
namespace {

Row left(std::string path) {
  Row row;
  row.path = std::move(path);
  row.found = Found::kUnknown;
  row.action = Action::kLeft;
  row.reason = Reason::kUnknownType;
  return row;
}

// What `fd` gives until it has given `wanted` bytes, or until a while has
// passed without them (a terminal hands on what was written a moment later,
// a pipe at once).
std::string readUpTo(int fd, std::size_t wanted) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < wanted) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (remaining.count() <= 0 || poll(&ready, 1, static_cast<int>(remaining.count())) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// What `fd` holds now, without waiting.
std::string readNow(int fd) {
  std::string got;
  char buffer[256];
  for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN);) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Writes two rows and the summary through `sink`, reading `readEnd` after
// each: every line must be there before the next row is made.
void expectEachLineBeforeTheNextRow(Sink& sink, int readEnd) {
  const auto report = makeTextReport(sink, false, "\n");
  const std::string first = textLine(left("./a.jpg")) + "\n";
  const std::string second = textLine(left("./b.jpg")) + "\n";
  ASSERT_TRUE(report->row(left("./a.jpg")));
  EXPECT_EQ(readUpTo(readEnd, first.size()), first);
  ASSERT_TRUE(report->row(left("./b.jpg")));
  EXPECT_EQ(readUpTo(readEnd, second.size()), second);
  ASSERT_TRUE(report->summary(Tally{}, false, Ending{}));
  const std::string summary = textSummary(Tally{}, false) + "\n";
  EXPECT_EQ(readUpTo(readEnd, summary.size()), summary);
}

TEST(PosixScanReport, ASinkThatHandsOnEachLineWritesItBeforeTheNextRow) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    const auto sink = makeDescriptorSink(fds[1], true);
    expectEachLineBeforeTheNextRow(*sink, fds[0]);
  }
  // Without, the lines wait for the summary: the reads above can tell.
  {
    const auto sink = makeDescriptorSink(fds[1], false);
    const auto report = makeTextReport(*sink, false, "\n");
    ASSERT_TRUE(report->row(left("./a.jpg")));
    EXPECT_EQ(readNow(fds[0]), "");
    ASSERT_TRUE(report->summary(Tally{}, false, Ending{}));
    EXPECT_EQ(readNow(fds[0]), textLine(left("./a.jpg")) + "\n" + textSummary(Tally{}, false) + "\n");
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(PosixScanReport, AtATerminalTheReportComesLineByLine) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  // Raw, so that the terminal hands on the bytes as they were written.
  termios raw{};
  ASSERT_EQ(tcgetattr(terminal, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
  {
    const auto sink = makeOutputSink(terminal);
    expectEachLineBeforeTheNextRow(*sink, master);
  }
  close(terminal);
  close(master);
}

}  // namespace
}  // namespace tw::scan
