// What the command line asks of typwacht. Without arguments it is the
// classic run on the current folder, byte for byte as it always was. Any
// operand or option but the requests for help and for the version starts
// the extended check (scan/), with its own options and operands; an unknown
// option is a usage error, and then nothing is touched.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "scan/options.h"

namespace tw {

// What main does with the command line.
struct CommandLineAnswer {
  bool run = false;       // true: the classic run on the current folder
  bool check = false;     // true: the extended check with `options`
  scan::Options options;  // with check
  int exitStatus = 0;     // when neither: the program's exit status
  int stream = 1;         // when neither: 1 standard output, 2 standard error
  std::string text;       // when neither: written there as it is
};

inline constexpr int kExitRefused = 2;

// The help, in the language in use (scan/language.h), and the version line,
// which is the same in every language. They end their lines as the
// system's text does: LF on POSIX, CR LF on Windows (os/paths.h).
std::string helpText();
extern const std::string_view kVersionText;

// The answer to `arguments` (the command line without the program name).
// No arguments, or a lone "--" (which ends options before none): the
// classic run. Otherwise the command line of the extended check: -h/--help
// and --version are answered (help wins), an unknown option or a faulty -j
// gives one line on standard error and exit status 2 (it does not
// repeat what was typed raw: that may hold terminal controls), anything
// else is the check.
CommandLineAnswer answerCommandLine(std::span<const char* const> arguments);

}  // namespace tw
