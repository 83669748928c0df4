// spawn-loop N PROGRAM [ARGS...]: starts PROGRAM N times, one after another,
// with posix_spawn and waits for each, its standard output sent to
// /dev/null, and prints the mean wall time of one start and wait in
// microseconds. The same driver times the static do-nothing program and the
// command interpreter, so that both are measured alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: spawn-loop N PROGRAM [ARGS...]\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  if (count <= 0) {
    std::fprintf(stderr, "spawn-loop: N must be a positive number\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  long failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    pid_t child = 0;
    const int error = posix_spawn(&child, argv[2], &actions, nullptr, argv + 2, environ);
    if (error != 0) {
      std::fprintf(stderr, "spawn-loop: %s: %s\n", argv[2], std::strerror(error));
      return 1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  std::printf("%.1f us per start (%ld starts, %ld with a non-zero status)\n",
              elapsed.count() / static_cast<double>(count), count, failures);
  return 0;
}
