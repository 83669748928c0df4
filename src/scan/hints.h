// The hints that close the text report: the command that does what a dry
// run showed, and that -r would walk the subfolders of a folder that held
// no picture to check. Pure code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/paths.h"
#include "scan/options.h"

namespace tw::scan {

// `word` as a shell reads it back as one argument: as it is where nothing
// in it is special, else quoted. POSIX: '...' (a quote as '\''), or $'...'
// for a word with control bytes or invalid UTF-8 (names.h: shownName).
// PowerShell and cmd.exe alike: "..."; nullopt for a word that no quoting
// keeps the same for both (one with ", $, `, % or !, a control, invalid
// UTF-8, or a backslash at its end, which would escape the closing quote).
std::optional<std::string> shellWord(std::string_view word, os::Quoting quoting);

// The most operands, and bytes of them, the command is written out with.
inline constexpr std::size_t kMostHintOperands = 8;
inline constexpr std::size_t kMostHintOperandBytes = 200;

// The command that does what the dry run of `options` showed: typwacht,
// the same options without -n, then the operands (. when there were none,
// since typwacht alone is the classic run; "--" before them when one
// begins with '-'). nullopt where it is too long to be shown (more than
// kMostHintOperands operands, or more than kMostHintOperandBytes of them)
// or an operand cannot be quoted.
std::optional<std::string> commandWithoutDryRun(const Options& options, os::Quoting quoting = os::kSystemQuoting);

// What the hints say, once the summary is written.
struct Hints {
  bool wouldChange = false;            // a dry run would change something: show the command
  std::optional<std::string> command;  // with wouldChange: the command; nullopt: "the same without -n"
  std::vector<std::string> unwalked;   // folder operands with no picture to check, but subfolders
};

}  // namespace tw::scan
