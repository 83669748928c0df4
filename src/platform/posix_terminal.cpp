// The console's device on POSIX: standard output, and the controlling
// terminal for the cursor column and the key wait.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/fd.h"
#include "platform/console.h"
#include "platform/cursor_answer.h"
#include "platform/key_bytes.h"

namespace tw {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerLimit{100};
// A terminal behind another that answers too (a multiplexer, a remote
// login) can send a second answer to one query a while after the first:
// where keys can be handed back, that long after an answer the input is
// looked at for it before the program ends.
constexpr std::chrono::milliseconds kSecondAnswerLimit{500};
constexpr std::chrono::milliseconds kKeyPause{300};
// How long the rest of a key's bytes may take after its first, and how many
// there can be; a lone ESC is the Escape key once this time has passed.
constexpr std::chrono::milliseconds kKeyRestLimit{100};
constexpr std::size_t kLongestKey = 32;
constexpr std::string_view kCursorQuery = "\x1b[6n";

void pause(std::chrono::milliseconds length) {
  timespec left{0, static_cast<long>(std::chrono::nanoseconds(length).count())};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The signals whose default action ends the process. One that comes while
// a terminal is switched away from its settings (the key wait, a cursor
// query) must put them back first, or the shell is left without echo and
// line mode.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// The terminal and the settings a signal handler puts back; at most one
// RawMode is active at a time. The settings are complete before the
// descriptor is published.
volatile sig_atomic_t gSwitchedFd = -1;
termios gSwitchedFrom{};
struct sigaction gBeforeSwitch[std::size(kEndingSignals)];
bool gHandled[std::size(kEndingSignals)];

void restoreAndEnd(int signal) {
  const int fd = gSwitchedFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gSwitchedFrom);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  // Blocked until the handler returns, then it ends the process as it
  // would have.
  raise(signal);
}

// Switches a terminal to reading single bytes without echo and puts the
// saved settings back on destruction, whatever happened in between, and
// before a signal ends the process meanwhile. With `keysOnly`, the
// interrupt and suspend keys are read as keys too.
class RawMode {
 public:
  RawMode(int fd, bool keysOnly) : fd_(fd), active_(tcgetattr(fd, &saved_) == 0) {
    if (!active_) return;
    gSwitchedFrom = saved_;
    gSwitchedFd = fd;
    // Only signals that would end the process: a handler of the program's
    // own (the keyboard watch) and an ignored signal stay as they are.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      gHandled[i] = false;
      if (sigaction(kEndingSignals[i], nullptr, &gBeforeSwitch[i]) != 0 || gBeforeSwitch[i].sa_handler != SIG_DFL)
        continue;
      struct sigaction restoring {};
      restoring.sa_handler = restoreAndEnd;
      sigemptyset(&restoring.sa_mask);
      restoring.sa_flags = SA_RESTART;
      gHandled[i] = sigaction(kEndingSignals[i], &restoring, nullptr) == 0;
    }
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | (keysOnly ? ISIG : 0));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    if (!active_) release();
  }
  ~RawMode() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    release();
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  void release() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      if (gHandled[i]) sigaction(kEndingSignals[i], &gBeforeSwitch[i], nullptr);
    gSwitchedFd = -1;
  }

  const int fd_;
  termios saved_{};
  bool active_;
};

// Reads one byte before the deadline; nullopt on timeout, end or error.
std::optional<char> readByteBefore(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return std::nullopt;
  }
}

// The bytes waiting in the terminal's input (all of them, once line mode is
// off); 0 when the system cannot tell.
int waitingBytes(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? count : 0;
}

// The answer to a cursor query, and the keys typed ahead that were read
// while waiting for it, in the order they came.
struct CursorReply {
  std::optional<int> column;
  std::string typed;
  CursorAnswer begun;  // without a column: how far an answer had come
};

// Reads the answer to the cursor query before the deadline. Every other
// byte read is a key typed ahead: it goes to `typed`. With `takeFollowing`,
// so do the keys waiting right after the answer, so that all can be handed
// back in their order.
CursorReply readCursorAnswer(int fd, Clock::time_point deadline, bool takeFollowing) {
  CursorAnswer answer;
  CursorReply reply;
  std::size_t answerStart = 0;  // where a possible answer began in `typed`
  while (const auto byte = readByteBefore(fd, deadline)) {
    if (*byte == '\x1b') answerStart = reply.typed.size();
    reply.typed.push_back(*byte);
    reply.column = answer.feed(*byte);
    if (!reply.column) continue;
    reply.typed.resize(answerStart);
    // A terminal can answer twice: a second answer among the keys that
    // follow is no key either.
    std::string following;
    for (int left = takeFollowing ? waitingBytes(fd) : 0; left > 0; --left) {
      const auto after = readByteBefore(fd, deadline + kAnswerLimit);
      if (!after) break;
      following.push_back(*after);
    }
    reply.typed += ReplyFilter().keys(following);
    return reply;
  }
  // No whole answer: what was read of one is no key, and its rest may
  // still come.
  if (answer.midAnswer()) reply.typed.resize(answerStart);
  reply.begun = answer;
  return reply;
}

class PosixTerminal : public Terminal {
 public:
  explicit PosixTerminal(std::function<bool()> handBackAllowed)
      : stdinIsTty_(isatty(0) == 1), stdoutIsTty_(isatty(1) == 1), handBackAllowed_(std::move(handBackAllowed)) {}
  ~PosixTerminal() override { settleLateReply(); }
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  void write(std::string_view bytes) override { os::writeAll(1, bytes); }
  bool stdinIsConsole() const override { return stdinIsTty_; }
  bool stdoutIsConsole() const override { return stdoutIsTty_; }

  std::optional<int> cursorColumn() override {
    if (!stdoutIsTty_ || silent_) return std::nullopt;
    const os::Fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Asking from a background job would stop it (SIGTTOU) or steal the
    // foreground job's input.
    if (tty.fd() < 0 || tcgetpgrp(tty.fd()) != getpgrp()) return std::nullopt;
    const auto column = askColumn(tty.fd());
    if (!column || *column < 1) return std::nullopt;
    return *column - 1;
  }

  void waitForKey() override {
    // Ctrl-C here is the key that was asked for, not a new interruption.
    const RawMode raw(0, true);
    if (!raw.active()) return;
    pause(kKeyPause);
    tcflush(0, TCIFLUSH);
    std::string key(1, '\0');
    ssize_t n = 0;
    while ((n = ::read(0, key.data(), 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) return;
    // A key of several bytes arrives at once; what of it is not read here
    // would be typed into the shell after the program.
    const auto deadline = Clock::now() + kKeyRestLimit;
    while (!isWholeKey(key) && key.size() < kLongestKey) {
      const auto byte = readByteBefore(0, deadline);
      if (!byte) break;
      key += *byte;
    }
  }

  void discardTypeAhead() override {
    if (stdinIsTty_) tcflush(0, TCIFLUSH);
  }

 private:
  // Keys the user typed ahead are read with the answer, and put back into
  // the terminal's input (TIOCSTI) where the system allows it. Where it
  // does not, the terminal is not asked while keys are waiting.
  std::optional<int> askColumn(int tty) {
    const RawMode raw(tty, false);
    if (!raw.active()) {
      silent_ = true;
      return std::nullopt;
    }
    // With line mode off, a line typed only in part counts too.
    const int waiting = waitingBytes(tty);
    if (waiting > 0 && !mayHandBack()) return std::nullopt;
    // What waits before the query is typed, even when it looks like an
    // answer (Shift-F3 sends ESC [ 1 ; 2 R): it is read first, so that the
    // answer is taken only from what comes after the query.
    std::string typed;
    for (int left = waiting; left > 0; --left) {
      const auto byte = readByteBefore(tty, Clock::now() + kAnswerLimit);
      if (!byte) break;
      typed.push_back(*byte);
    }
    // A second answer to the last query may be among them.
    if (replyDue_) typed = keysAmong(typed);
    os::writeAll(tty, kCursorQuery);
    // Keys typed right after the answer go back behind those before it.
    // Where keys cannot be handed back, nothing after the answer is read,
    // not even a second answer: a terminal's input cannot be looked at
    // without taking it, and a key typed in the same instant would go with
    // the answer and be lost.
    CursorReply answer = readCursorAnswer(tty, Clock::now() + kAnswerLimit, mayHandBack());
    if (!answer.column) {
      silent_ = true;
      // A late or partial answer would otherwise end up as typed input:
      // what has come of it is dropped, and what comes later is looked for
      // before the program ends.
      tcflush(tty, TCIFLUSH);
      lateReply_ = answer.begun;
      replyDue_ = true;
      answeredAt_.reset();
    } else if (mayHandBack()) {
      // A second answer may still come: it is looked for as a late one,
      // before the next query and before the program ends.
      lateReply_ = CursorAnswer{};
      replyDue_ = true;
      answeredAt_ = Clock::now();
    }
    handedBack_ = typed + answer.typed;
    if (!handBack(tty, handedBack_)) handedBack_.clear();
    return answer.column;
  }

  // The keys among bytes read from the input while a late or second answer
  // may be among them: those handed back after the last query stand there
  // as they went back, and stay keys whatever they look like (Shift-F3);
  // from the rest every answer and piece of one is dropped.
  std::string keysAmong(std::string_view bytes) const {
    ReplyFilter replies(lateReply_);
    const std::size_t at = handedBack_.empty() ? std::string_view::npos : bytes.find(handedBack_);
    if (at == std::string_view::npos) return replies.keys(bytes);
    std::string keys = replies.keys(bytes.substr(0, at));
    keys += handedBack_;
    keys += replies.keys(bytes.substr(at + handedBack_.size()));
    return keys;
  }

  // A cursor answer that did not come in time, or only in part, may come
  // while the run goes on, and so may a second answer to one that came; the
  // shell must not read either as typed. Before the program ends, what
  // waits in the input is read: an answer and its rest are dropped, and the
  // keys handed back where the system allows it (where it does not, they go
  // with a late answer; a second one is looked for only where they can be
  // handed back). A second answer that has not come yet is waited for until
  // kSecondAnswerLimit after the first.
  void settleLateReply() {
    if (!replyDue_) return;
    replyDue_ = false;
    const os::Fd tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.fd() < 0 || tcgetpgrp(tty.fd()) != getpgrp()) return;
    const RawMode raw(tty.fd(), false);
    if (!raw.active()) return;
    std::string waiting;
    if (answeredAt_) {
      CursorAnswer second = lateReply_;
      for (bool came = false; !came;) {
        const auto byte = readByteBefore(tty.fd(), *answeredAt_ + kSecondAnswerLimit);
        if (!byte) break;
        waiting.push_back(*byte);
        came = second.feed(*byte).has_value();
      }
    }
    for (int left = waitingBytes(tty.fd()); left > 0; --left) {
      const auto byte = readByteBefore(tty.fd(), Clock::now() + kAnswerLimit);
      if (!byte) break;
      waiting.push_back(*byte);
    }
    handBack(tty.fd(), keysAmong(waiting));
  }

  bool mayHandBack() {
    if (!handBackKnown_) {
      handBackKnown_ = true;
      handBack_ = handBackAllowed_();
    }
    return handBack_;
  }

  // Puts the keys back into the terminal's input, still without echo: they
  // were shown when they were typed. The terminal takes them as they are:
  // a Ctrl-C typed literally (Ctrl-V Ctrl-C) goes back as the byte it is,
  // not as a new SIGINT, a literal Ctrl-S does not stop the output, and a
  // literal CR stays a CR.
  // True when all of them went back.
  bool handBack(int tty, std::string_view keys) {
#ifdef TIOCSTI
    if (keys.empty()) return true;
    termios before{};
    if (!mayHandBack() || tcgetattr(tty, &before) != 0) {
      handBack_ = false;
      return false;
    }
    termios literal = before;
    literal.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN | ICANON | ECHO);
    literal.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    if (tcsetattr(tty, TCSANOW, &literal) != 0) {
      handBack_ = false;
      return false;
    }
    for (const char key : keys) {
      if (ioctl(tty, TIOCSTI, &key) != 0) {
        handBack_ = false;
        break;
      }
    }
    tcsetattr(tty, TCSANOW, &before);
    return handBack_;
#else
    (void)tty;
    handBack_ = false;
    return keys.empty();
#endif
  }

  const bool stdinIsTty_;
  const bool stdoutIsTty_;
  bool silent_ = false;  // the terminal once did not answer: never ask again
  // An answer, the rest of one, or a second one may still come.
  bool replyDue_ = false;
  CursorAnswer lateReply_;  // how far a late answer had come
  std::optional<Clock::time_point> answeredAt_;  // when the one that may come twice came
  std::string handedBack_;  // the keys handed back after the last query
  const std::function<bool()> handBackAllowed_;
  bool handBackKnown_ = false;
  bool handBack_ = false;
};

// Linux refuses TIOCSTI to processes without CAP_SYS_ADMIN when the
// dev.tty.legacy_tiocsti switch is off; other systems that have it allow it
// on the process's own controlling terminal.
bool systemAllowsHandBack() {
#ifdef TIOCSTI
  const os::Fd setting(open("/proc/sys/dev/tty/legacy_tiocsti", O_RDONLY | O_CLOEXEC));
  if (setting.fd() < 0) return true;
  char value = '1';
  if (::read(setting.fd(), &value, 1) != 1) return true;
  return value != '0' || geteuid() == 0;
#else
  return false;
#endif
}

}  // namespace

void ignoreClosedOutput() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // Output redirected to a file that reaches the file-size limit: the write
  // fails (EFBIG) as on a full disk, instead of ending the process.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void keepCreatedFilesOwnersToWrite() {
  const mode_t mask = umask(0);
  umask(mask & ~static_cast<mode_t>(S_IRUSR | S_IWUSR));
}

std::unique_ptr<Terminal> makeTerminal(TypeAhead typeAhead) {
  if (typeAhead == TypeAhead::kNeverHandBack) return std::make_unique<PosixTerminal>([] { return false; });
  return std::make_unique<PosixTerminal>(systemAllowsHandBack);
}

}  // namespace tw
