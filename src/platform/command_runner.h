// Hands a command text to the command interpreter and waits for it.
#pragma once

#include <memory>
#include <string_view>

namespace tw {

class Console;

inline constexpr std::size_t kMaxCommandLength = 124;

class CommandRunner {
 public:
  enum class Start { kRan, kNoMemory, kCannotStart };

  explicit CommandRunner(Console& console) : console_(console) {}
  virtual ~CommandRunner() = default;
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // stepCheck; a text over 124 characters stops the run with
  // "Unzulässiger Funktionsaufruf" before anything starts. Otherwise the
  // interpreter runs the text and is waited for; its result is not read.
  // A start failure stops the run (no memory: 7, any other reason: 5).
  // Afterwards the console takes its line count from the cursor.
  void run(std::string_view commandText);

 protected:
  // Starts the interpreter with "/C" and the text, waits for it to end.
  virtual Start startAndWait(std::string_view commandText) = 0;

 private:
  Console& console_;
};

// The real runner: the interpreter named by COMSPEC (first environment
// entry beginning with exactly "COMSPEC="), else the bundled typwacht-cmd
// beside the running program or in ../libexec/typwacht/ from it.
std::unique_ptr<CommandRunner> makeCommandRunner(Console& console);

}  // namespace tw
