// The test's side of a pseudo-terminal with a child process on the other:
// what the child writes to the terminal and to a report pipe is read
// together, and the terminal's cursor-position queries can be answered.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tw::testing {

inline constexpr std::string_view kCursorQuery = "\x1b[6n";

inline void send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// What is waiting in a terminal's input (one end of a pseudo-terminal), read
// without blocking for long; the terminal's settings are put back.
inline std::string pendingInput(int fd) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return "unknown";
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 2;
  tcsetattr(fd, TCSANOW, &raw);
  std::string input;
  char buffer[64];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) input.append(buffer, static_cast<std::size_t>(n));
  tcsetattr(fd, TCSANOW, &saved);
  return input;
}

class PtySession {
 public:
  using milliseconds = std::chrono::milliseconds;

  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() {
    if (pid_ > 0 && !ended_) {
      kill(killGroup_ ? -pid_ : pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (report_ >= 0) close(report_);
  }

  bool started() const { return pid_ > 0 && report_ >= 0; }
  void type(std::string_view keys) { send(master_, keys); }

  // Reads the terminal and the report until `done` holds (true) or `limit`
  // has passed (false).
  bool pumpUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{masterClosed_ ? -1 : master_, POLLIN, 0}, {reportClosed_ ? -1 : report_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return false;
      if (fds[0].revents && !readInto(master_, screen)) masterClosed_ = true;
      if (fds[1].revents && !readInto(report_, report)) reportClosed_ = true;
      answerQueries();
    }
    return true;
  }

  std::string screen;  // what the child wrote to the terminal
  std::string report;  // what the child wrote to the report pipe
  // When set, each cursor query is answered with what it returns for the
  // terminal output before the query.
  std::function<std::string(std::string_view before)> answer;
  int queries = 0;

 protected:
  // Starts `child(reportFd)` in a new process on a new pseudo-terminal (its
  // controlling terminal and standard streams); `child` must not return.
  // `killGroup`: the child leads a process group that is killed with it.
  PtySession(const std::function<void(int report)>& child, bool killGroup) : killGroup_(killGroup) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      close(fds[0]);
      child(fds[1]);
      _exit(0);
    }
    close(fds[1]);
    report_ = fds[0];
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  bool masterClosed_ = false;
  bool reportClosed_ = false;
  bool ended_ = false;

 private:
  // False once the other side is gone (EIO on the terminal's side).
  static bool readInto(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  }
  void answerQueries() {
    for (std::size_t at; (at = screen.find(kCursorQuery, scanned_)) != std::string::npos;) {
      ++queries;
      scanned_ = at + kCursorQuery.size();
      if (answer) type(answer(std::string_view(screen).substr(0, at)));
    }
    if (screen.size() >= kCursorQuery.size()) scanned_ = std::max(scanned_, screen.size() - kCursorQuery.size() + 1);
  }

  const bool killGroup_;
  std::size_t scanned_ = 0;
};

}  // namespace tw::testing
