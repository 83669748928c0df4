// Helpers for end-to-end tests: temporary folders with real files, and the
// built programs run in them with an explicit environment, never a shell.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_view.h"
#include "texts.h"

extern char** environ;

namespace tw::testing {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "typwacht-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // Read-only files and folders made by a test must not stop the cleanup.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path_ / name)); }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& e : fs::directory_iterator(path_)) result.push_back(e.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  fs::path path_;
};

// The DOS view of a test folder.
inline dos::DosView viewOf(const TempFolder& folder) {
  return dos::DosView(dos::FileHandle(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// Picture headers.
inline std::string gifBytes() { return std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13); }
inline std::string jfifBytes() { return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01", 13); }

struct Outcome {
  std::string out;
  int status = -1;      // exit status, or -1 when ended by a signal
  bool killed = false;  // it ran past its time limit and was killed
  std::string err;      // standard error, when it was collected
};

inline constexpr std::chrono::seconds kRunLimit{120};

// The environment of this process, with `changes` applied: an empty value
// removes the variable.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    if (!changes.count(key)) env.push_back(entry);
  }
  for (const auto& [key, value] : changes)
    if (!value.empty()) env.push_back(key + "=" + value);
  return env;
}

// The bytes of a temporary file, which is removed.
inline std::string takeTemporaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path.c_str());
  return s.str();
}

// Runs `argv` in `folder` with standard input from /dev/null and standard
// output collected through a file; returns the bytes and the exit status.
// Standard error is collected too with `collectErrors`, else it stays the
// test's own. The program runs in a process group of its own, which is
// killed when the run takes longer than `limit`, so that a run that hangs
// fails its test (Outcome::killed) instead of stopping the whole suite.
inline Outcome runIn(const fs::path& folder, const std::vector<std::string>& argv,
                     const std::vector<std::string>& env, std::chrono::seconds limit = kRunLimit,
                     bool collectErrors = false) {
  std::string outPath = (fs::temp_directory_path() / "typwacht-out-XXXXXX").string();
  int outFd = mkstemp(outPath.data());
  std::string errPath = (fs::temp_directory_path() / "typwacht-err-XXXXXX").string();
  int errFd = collectErrors ? mkstemp(errPath.data()) : -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (collectErrors) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  Outcome outcome;
  if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data()) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() > deadline) {
        outcome.killed = true;
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  outcome.out = takeTemporaryFile(outPath);
  if (collectErrors) {
    close(errFd);
    outcome.err = takeTemporaryFile(errPath);
  }
  return outcome;
}

// Runs `argv` in `folder` like runIn, but in a forked child that calls
// `prepare` before it starts the program (to drop privileges or lower a
// resource limit, which posix_spawn cannot do); a false from `prepare`
// ends the child with status 99. Standard output is collected through a
// pipe; the environment is this process's. A program still running after
// two minutes is killed by its alarm, so that a hang fails the test.
inline Outcome runPrepared(const fs::path& folder, const std::vector<std::string>& argv,
                           const std::function<bool()>& prepare) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(folder.c_str()) != 0 || !prepare()) _exit(99);
    alarm(120);
    execv(args[0], args.data());
    _exit(98);
  }
  close(pipeFds[1]);
  Outcome outcome;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) outcome.out.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// typwacht in `folder` with the bundled interpreter (COMSPEC removed), or
// with `comspec` as its interpreter.
inline Outcome runTypwacht(const fs::path& folder, const std::string& comspec = "") {
  return runIn(folder, {TYPWACHT_BIN}, environmentWith({{"COMSPEC", comspec}}));
}

// The stand-in interpreters and helpers the end-to-end tests run.
inline const std::string kScripts = std::string(TYPWACHT_SOURCE_DIR) + "/tests/e2e/scripts/";

}  // namespace tw::testing
