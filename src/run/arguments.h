// What the command line asks of typwacht. It always works on the current
// folder, so the only arguments it knows are the requests for help and for
// its version; anything else is refused before the folder is touched, so
// that a folder name or a shell pattern meant for it cannot start a run
// somewhere the user did not mean.
#pragma once

#include <span>
#include <string_view>

namespace tw {

// What main does with the command line.
struct CommandLineAnswer {
  bool run = false;       // true: the run on the current folder, nothing else
  int exitStatus = 0;     // when not run: the program's exit status
  int stream = 1;         // when not run: 1 standard output, 2 standard error
  std::string_view text;  // when not run: written there as it is
};

inline constexpr int kExitRefused = 2;

// The texts, every line ending in CR LF like all the program's output. The
// refusal does not repeat the argument: it may hold terminal controls.
extern const std::string_view kHelpText;
extern const std::string_view kVersionText;
extern const std::string_view kRefusalText;

// The answer to `arguments` (the command line without the program name).
// No arguments: the run. "--" ends the options, as with other commands, so
// a lone "--" is the run too, and whatever follows it is an argument.
// Only "-h", "--help" and "--version" are known; any other argument, the
// empty one included, refuses the whole line with kRefusalText. Help wins
// over the version when both are asked for.
CommandLineAnswer answerCommandLine(std::span<const char* const> arguments);

}  // namespace tw
