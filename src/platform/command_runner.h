// Hands a command text to the command interpreter and waits for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_error.h"

namespace tw {

class Console;

inline constexpr std::size_t kMaxCommandLength = 124;

// How the interpreter ended: of itself, or by a signal. A command ended by
// a signal (Ctrl-C at the terminal reaches it while the program ignores
// it; the out-of-memory killer) may have left a cut listing that looks
// whole, so the run never goes on after it. On Windows the exit code tells
// it: STATUS_CONTROL_C_EXIT is Ctrl-C, the status of a fault (an NTSTATUS
// of error severity) a crash or TerminateProcess.
enum class CommandEnd { kExited, kInterrupted, kKilled };

class CommandRunner {
 public:
  explicit CommandRunner(Console& console) : console_(console) {}
  virtual ~CommandRunner() = default;
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // stepCheck; a text over 124 characters is kNameTooLong, and nothing
  // starts. Otherwise the interpreter runs the text and is waited for; its
  // result is not read. kNone when it ran; kNoMemory when there was no
  // memory to start it; any other error when it could not be started (an
  // interpreter named by no absolute path is kAccessRefused). After a
  // command that ran, the console takes its line count from the cursor,
  // unless the interpreter noted that it wrote nothing. It never stops the
  // run: runCommandOrStop (listing/stopping_steps.h) does.
  FileError run(std::string_view commandText);
  // After a command that ran: how the interpreter ended.
  virtual CommandEnd lastEnd() const { return CommandEnd::kExited; }

 protected:
  // Starts the interpreter with "/C" and the text, waits for it to end.
  // kNone when it ran, kNoMemory when there was no memory to start it, any
  // other error when it could not be started.
  virtual FileError startAndWait(std::string_view commandText) = 0;
  // After a command that ran: true when the interpreter noted that it wrote
  // nothing to standard output.
  virtual bool wroteNothing() const { return false; }

 private:
  Console& console_;
};

class RunIndex;

// The real runner: the interpreter named by COMSPEC (first environment
// entry beginning with exactly "COMSPEC="; a value that is no absolute path
// is not started, kAccessRefused), else the bundled typwacht-cmd
// beside the running program or in ../libexec/typwacht/ from it. Only the
// bundled one is handed the run index, when there is one: it then notes
// whether it wrote to the console.
//
// On Windows the interpreter is named by COMSPEC (its name ignoring case)
// unless that names cmd.exe, whose DIR layout the listing reader does not
// know; then, and without COMSPEC, it is typwacht-cmd.exe beside the
// program. The command line is "<interpreter>" /C <command text>.
std::unique_ptr<CommandRunner> makeCommandRunner(Console& console, RunIndex* index = nullptr);

// True when the real runner starts the bundled typwacht-cmd for every
// command, by the same rule: the environment names no other interpreter.
bool bundledInterpreterRuns();

// The interpreter's side of the same start: the command text this process
// was started with as `interpreter /C TEXT`; nullopt when it was not. On
// POSIX the arguments after "/C" (or "/c") joined with single spaces; on
// Windows everything after "/C " of the raw command line (one pair of
// quotes around all of it removed).
std::optional<std::string> interpreterCommandText(int argc, char** argv);

}  // namespace tw
