// pty-queries DIR PROGRAM [ARGS...]: runs PROGRAM in DIR on a new
// pseudo-terminal (its controlling terminal and standard streams), plays the
// terminal: answers every cursor-position query (ESC [6n) with the column
// the cursor stands in, and prints how many queries there were and the
// program's exit status. What the program writes is thrown away; a key
// prompt after a failure is answered with a key (again every half second,
// as the prompt discards keys typed ahead), so that a failed run ends.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kQuery = "\x1b[6n";
constexpr std::string_view kPromptEnd =
    "Fortsetzen dr\xc3\xbc"
    "cken";

void send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pty-queries DIR PROGRAM [ARGS...]\n");
    return 2;
  }
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) {
    std::fprintf(stderr, "pty-queries: forkpty: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    if (chdir(argv[1]) != 0) _exit(126);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  // Only the tail of the output is kept: enough to find a query cut in two
  // by a read and the start of the cursor's line.
  std::string tail;
  long queries = 0;
  std::size_t column = 0;
  bool prompted = false;
  char buffer[65536];
  for (;;) {
    pollfd output{master, POLLIN, 0};
    if (poll(&output, 1, 500) == 0) {
      if (prompted) send(master, "x");
      continue;
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: the program and its children have closed the terminal
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      tail.push_back(c);
      if (c == '\r' || c == '\n')
        column = 0;
      else
        ++column;
      if (tail.ends_with(kQuery)) {
        ++queries;
        column -= kQuery.size();
        send(master, "\x1b[1;" + std::to_string(column + 1) + "R");
      }
      if (tail.ends_with(kPromptEnd)) prompted = true;
      if (tail.size() > 64) tail.erase(0, tail.size() - kPromptEnd.size());
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::printf("%ld queries, exit status %d\n", queries, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
