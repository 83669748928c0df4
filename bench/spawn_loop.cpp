// spawn-loop N PROGRAM [ARGS...] [--alternate ARGS2...]: starts PROGRAM N
// times, one after another, with posix_spawn and waits for each, its
// standard output sent to /dev/null, and prints the mean wall time of one
// start and wait in microseconds. With --alternate every second start gets
// ARGS2 instead of ARGS, so that a rename and its way back can be timed
// without changing the folder. The same driver times the static do-nothing program and the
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
#include <string_view>
#include <vector>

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
  // argv[0] of both argument lists is PROGRAM.
  std::vector<char*> first{argv[2]};
  std::vector<char*> second{argv[2]};
  std::vector<char*>* filling = &first;
  for (int i = 3; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--alternate") {
      filling = &second;
      continue;
    }
    filling->push_back(argv[i]);
  }
  first.push_back(nullptr);
  second.push_back(nullptr);
  const bool alternate = filling == &second;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  long failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    pid_t child = 0;
    char** const args = (alternate && i % 2 == 1) ? second.data() : first.data();
    const int error = posix_spawn(&child, argv[2], &actions, nullptr, args, environ);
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
