// Both programs with standard output on a pipe that nobody reads: a closed
// pipe must not end either half-way.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

// Runs `argv` in `folder` with standard output on a pipe whose reading end is
// already closed; the wait status.
int runIntoClosedPipe(const fs::path& folder, const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // The test runner may ignore SIGPIPE itself; the child must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> env = environmentWith({{"COMSPEC", ""}});
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data()) == 0)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  return status;
}

std::string described(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

TEST(ClosedOutput, TypwachtRunsToTheEnd) {
  TempFolder folder;
  folder.write("urlaub.jpg", gifBytes());
  folder.write("leer.jpg", "");
  const int status = runIntoClosedPipe(folder.path(), {TYPWACHT_BIN});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << described(status);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"urlaub.gif"});
}

// Its listing goes nowhere; as on any console, the write errors are ignored
// and the command ends as usual, not by the signal.
TEST(ClosedOutput, TheInterpreterEndsWithItsStatus) {
  TempFolder folder;
  folder.write("a.jpg", gifBytes());
  const int status = runIntoClosedPipe(folder.path(), {TYPWACHT_CMD_BIN, "/C", "dir *.jpg"});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << described(status);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"a.jpg"});
}

}  // namespace
}  // namespace tw
