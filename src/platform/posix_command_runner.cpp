// The command runner on POSIX: the interpreter is started directly with
// posix_spawn, never through a shell, and waited for.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_case.h"
#include "platform/command_runner.h"
#include "os/interrupt.h"
#include "platform/run_index.h"

extern char** environ;

namespace tw {

namespace {

constexpr std::string_view kComspecEntry = "COMSPEC=";
constexpr std::string_view kBundledName = "typwacht-cmd";
constexpr std::string_view kInstalledFolder = "/../libexec/typwacht/";

// The value of the first entry that begins with exactly "COMSPEC=" (letter
// case included), if there is one.
std::optional<std::string> comspec() {
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.substr(0, kComspecEntry.size()) == kComspecEntry) return std::string(text.substr(kComspecEntry.size()));
  }
  return std::nullopt;
}

// The folder of the running executable; empty when it cannot be told.
std::string programFolder() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The bundled typwacht-cmd: beside the program, else where an installation
// puts it. When neither exists, the one beside, so that starting it fails.
std::optional<std::string> bundledInterpreter() {
  const std::string folder = programFolder();
  if (folder.empty()) return std::nullopt;
  const std::string beside = folder + "/" + std::string(kBundledName);
  const std::string installed = folder + std::string(kInstalledFolder) + std::string(kBundledName);
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
  return beside;
}

// Spawn attributes that give the child the default action for the signals
// the program handles or ignores itself.
class SpawnAttributes {
 public:
  SpawnAttributes() : error_(posix_spawnattr_init(&attr_)) {
    if (error_ != 0) return;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    error_ = posix_spawnattr_setsigdefault(&attr_, &defaults);
    if (error_ == 0) error_ = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  int error() const { return error_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  int error_;
};

// File actions that hand the run index to the child: its descriptor stays
// open across the exec there (a dup2 onto itself clears close-on-exec),
// and nowhere else.
class SpawnFileActions {
 public:
  explicit SpawnFileActions(int inherited) : error_(posix_spawn_file_actions_init(&actions_)) {
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, inherited, inherited);
  }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  int error() const { return error_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int error_;
};

// The program's environment without any TYPWACHT_RUN of its own, and the
// announcement of the run index. The entries point into `announcement` and
// the environment.
std::vector<char*> announcingEnvironment(std::string& announcement, int descriptor) {
  const std::string prefix = std::string(kRunIndexVariable) + "=";
  std::vector<char*> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::string_view(*entry).substr(0, prefix.size()) != prefix) environment.push_back(*entry);
  }
  announcement = prefix + std::to_string(descriptor);
  environment.push_back(announcement.data());
  environment.push_back(nullptr);
  return environment;
}

class PosixCommandRunner : public CommandRunner {
 public:
  PosixCommandRunner(Console& console, RunIndex* index) : CommandRunner(console), index_(index) {}

 protected:
  FileError startAndWait(std::string_view commandText) override {
    // An argument ends at its first NUL byte: the interpreter would be
    // handed a shorter, different command.
    if (commandText.find('\0') != std::string_view::npos) return FileError::kInvalidName;
    auto found = comspec();
    // posix_spawn takes a relative path from the current folder: the picture
    // folder, where anyone may have put a program of that name.
    if (found && !found->starts_with('/')) return FileError::kAccessRefused;
    // Only the bundled interpreter is told of the run index; any other sees
    // the environment and descriptors it would see without one.
    RunIndex* const index = found ? nullptr : index_;
    if (!found) found = bundled();
    if (!found) return FileError::kNotFound;
    const std::string interpreter = *found;
    std::string slashC = "/C";
    std::string text(commandText);
    char* const argv[] = {const_cast<char*>(interpreter.c_str()), slashC.data(), text.data(), nullptr};

    const SpawnAttributes attributes;
    if (attributes.error() != 0) return fileErrorOfProcessStart(attributes.error());
    std::optional<SpawnFileActions> actions;
    std::string announcement;
    std::vector<char*> environment;
    if (index != nullptr) {
      actions.emplace(index->descriptor());
      if (actions->error() != 0) return fileErrorOfProcessStart(actions->error());
      environment = announcingEnvironment(announcement, index->descriptor());
      index->clearNote();
    }
    wroteNothing_ = false;
    // Ctrl-C meanwhile ends the command, not the program.
    const KeyboardWatch::ChildRunning childRunning;
    pid_t child = -1;
    // glibc's posix_spawn reports a failed exec through its result, so a
    // missing or unusable interpreter is seen here and not as a child that
    // ended at once.
    const int error = posix_spawn(&child, interpreter.c_str(), actions ? actions->get() : nullptr, attributes.get(),
                                  argv, index != nullptr ? environment.data() : environ);
    if (error != 0) return fileErrorOfProcessStart(error);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    lastEnd_ = !WIFSIGNALED(status)           ? CommandEnd::kExited
               : WTERMSIG(status) == SIGINT ? CommandEnd::kInterrupted
                                            : CommandEnd::kKilled;
    if (index != nullptr) {
      index->clearExamined();
      wroteNothing_ = index->note() == ConsoleNote::kSilent;
    }
    return FileError::kNone;
  }

  bool wroteNothing() const override { return wroteNothing_; }
  CommandEnd lastEnd() const override { return lastEnd_; }

 private:
  // Where the program lies does not change while it runs: looked up once.
  const std::optional<std::string>& bundled() {
    if (!bundledKnown_) {
      bundled_ = bundledInterpreter();
      bundledKnown_ = true;
    }
    return bundled_;
  }

  RunIndex* const index_;
  bool bundledKnown_ = false;
  std::optional<std::string> bundled_;
  bool wroteNothing_ = false;
  CommandEnd lastEnd_ = CommandEnd::kExited;
};

}  // namespace

std::unique_ptr<CommandRunner> makeCommandRunner(Console& console, RunIndex* index) {
  return std::make_unique<PosixCommandRunner>(console, index);
}

bool bundledInterpreterRuns() { return !comspec().has_value(); }

std::optional<std::string> interpreterCommandText(int argc, char** argv) {
  if (argc < 2 || !equalsIgnoringCase(argv[1], "/c")) return std::nullopt;
  std::string text;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace tw
