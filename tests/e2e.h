// Helpers for end-to-end tests: temporary folders with real files, and the
// built programs run in them with an explicit environment, never a shell.
// On Windows (under Wine) the programs are started with CreateProcessW.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "texts.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace tw::testing {

namespace fs = std::filesystem;

// A file name given in UTF-8, as the program sees names, as a path; and
// back. On Windows a plain std::string would be taken in the ANSI code page.
inline fs::path utf8Path(const std::string& name) {
#ifdef _WIN32
  return fs::path(std::u8string(name.begin(), name.end()));
#else
  return fs::path(name);
#endif
}
inline std::string utf8Name(const fs::path& path) {
#ifdef _WIN32
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
#else
  return path.filename().string();
#endif
}

// The line end of the extended check's text for people, and paths as the
// system writes them (.\IMG_0001.JPG on Windows) from paths the tests write
// with '/'.
#ifdef _WIN32
inline const std::string kEol = "\r\n";
#else
inline const std::string kEol = "\n";
#endif
inline std::string native(std::string text) {
#ifdef _WIN32
  for (char& c : text)
    if (c == '/') c = '\\';
#endif
  return text;
}

class TempFolder {
 public:
  TempFolder() {
#ifdef _WIN32
    std::random_device seed;
    std::mt19937_64 random(seed());
    do {
      path_ = fs::temp_directory_path() / ("typwacht-test-" + std::to_string(random() % 1'000'000'000));
    } while (!fs::create_directory(path_));
#else
    std::string pattern = (fs::temp_directory_path() / "typwacht-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
#endif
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
  fs::path operator/(const std::string& name) const { return path_ / utf8Path(name); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / utf8Path(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / utf8Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path_ / utf8Path(name))); }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& e : fs::directory_iterator(path_)) result.push_back(utf8Name(e.path()));
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  fs::path path_;
};

// Takes every write permission away: on Windows that sets the read-only
// attribute.
inline bool makeReadOnly(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove, ec);
  return !ec;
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
// removes the variable. Windows names variables without regard to case.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
#ifdef _WIN32
  char** const entries = _environ;
  const auto changed = [&](std::string key) {
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return changes.count(key) != 0;
  };
#else
  char** const entries = environ;
  const auto changed = [&](const std::string& key) { return changes.count(key) != 0; };
#endif
  for (char** e = entries; *e; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    if (!changed(key)) env.push_back(entry);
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

#ifdef _WIN32
// Runs `argv` in `folder` with standard input from NUL and standard output
// collected through a file; returns the bytes and the exit status. The
// command line is the program's name, quoted, and the other arguments as
// they are (an empty one as ""), joined with spaces: typwacht-cmd takes its
// command text from the raw command line. The program and what it starts run in a job,
// which is ended when the run takes longer than `limit`. Standard error
// is collected too with `collectErrors`, else it stays the test's own.
inline Outcome runIn(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::seconds limit = kRunLimit, bool collectErrors = false) {
  const auto wide = [](const std::string& text) {
    std::wstring result(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                                      static_cast<int>(result.size()));
    result.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return result;
  };
  std::wstring line = L"\"" + wide(argv.front()) + L"\"";
  // An empty argument is written as "", or it would not be one.
  for (std::size_t i = 1; i < argv.size(); ++i) line += L" " + (argv[i].empty() ? L"\"\"" : wide(argv[i]));
  std::wstring block;
  for (const auto& e : env) block += wide(e) + L'\0';
  block += L'\0';
  const fs::path outPath = folder.parent_path() / (folder.filename().string() + ".out");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out = CreateFileW(outPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  const fs::path errPath = folder.parent_path() / (folder.filename().string() + ".err");
  const HANDLE err = collectErrors
                         ? CreateFileW(errPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                         : GetStdHandle(STD_ERROR_HANDLE);
  const HANDLE in =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  Outcome outcome;
  if (CreateProcessW(wide(argv.front()).c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(), folder.wstring().c_str(), &startup,
                     &process)) {
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    const DWORD waited =
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::chrono::milliseconds(limit).count()));
    if (waited != WAIT_OBJECT_0) {
      outcome.killed = true;
      TerminateJobObject(job, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    outcome.status = outcome.killed ? -1 : static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(job);
  CloseHandle(in);
  CloseHandle(out);
  outcome.out = takeTemporaryFile(outPath.string());
  if (collectErrors) {
    CloseHandle(err);
    outcome.err = takeTemporaryFile(errPath.string());
  }
  return outcome;
}
#else
// Runs `argv` in `folder` with standard input from /dev/null and standard
// output collected through a file; returns the bytes and the exit status.
// Standard error is collected too with `collectErrors`, else it stays the
// test's own. The program runs in a process group of its own, which is
// killed when the run takes longer than `limit`, so that a run that hangs
// fails its test (Outcome::killed) instead of stopping the whole suite.
inline Outcome runIn(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::seconds limit = kRunLimit, bool collectErrors = false) {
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

#endif

// typwacht in `folder` with the bundled interpreter (COMSPEC removed), or
// with `comspec` as its interpreter.
inline Outcome runTypwacht(const fs::path& folder, const std::string& comspec = "") {
  return runIn(folder, {TYPWACHT_BIN}, environmentWith({{"COMSPEC", comspec}}));
}

// The stand-in interpreters and helpers the end-to-end tests run.
inline const std::string kScripts = std::string(TYPWACHT_SOURCE_DIR) + "/tests/e2e/scripts/";

}  // namespace tw::testing
