// typwacht: checks that the pictures of the current folder hold what their
// extensions claim. Reads no settings or environment of its own; of the
// command line only the requests for help and version.
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/keyboard_watch.h"
#include "run/arguments.h"
#include "run/run_sequence.h"

namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n >= 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else, so that a refused command line has not
  // even asked the terminal anything.
  std::span<const char* const> arguments;
  if (argc > 1) arguments = {argv + 1, static_cast<std::size_t>(argc - 1)};
  const auto answer = tw::answerCommandLine(arguments);
  if (!answer.run) {
    writeAll(answer.stream, answer.text);
    return answer.exitStatus;
  }
  tw::KeyboardWatch watch;
  auto terminal = tw::makePosixTerminal();
  tw::Console console(*terminal);
  auto commands = tw::makePosixCommandRunner(console);
  auto folder = tw::makePosixFolder();
  tw::Platform platform{console, *commands, *folder};
  return tw::runProgram(platform);
}
