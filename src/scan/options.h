// The command line of the extended check, read the GNU way: short options
// bundle (-nr), options may stand after operands, "--" ends the options,
// -j takes its number joined (-j4, -nj4) or as the next argument, long
// options are written out in full (--jobs=4 or --jobs 4). The options are
// one table, which the reader and the lines of --help both take.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/language.h"

namespace tw::scan {

struct Options {
  bool dryRun = false;                // -n, --dry-run
  bool recursive = false;             // -r, --recursive
  bool verbose = false;               // -v, --verbose
  bool json = false;                  // --json
  bool hidden = false;                // --hidden
  bool deleteEmpty = false;           // --delete-empty
  unsigned jobs = 0;                  // -j, --jobs; 0: the default
  bool help = false;                  // -h, --help: answered instead of the check
  bool version = false;               // --version: answered instead of the check
  std::vector<std::string> operands;  // none: the current folder
};

// The largest number -j takes.
inline constexpr unsigned kMostJobs = 64;

// One option: how it is written, what it sets and its line in --help.
struct OptionRow {
  char letter;                          // the short form -x; '\0': none
  std::string_view name;                // the long form, without its "--"
  std::string_view value;               // the name of its value in --help ("N"); empty: it takes none
  std::string_view help;                // what it does, as --help says it (a msgid)
  bool Options::*flag;                  // an option without a value: what it sets
  unsigned Options::*number = nullptr;  // an option with a value: the number read, from 1 to `most`
  unsigned most = 0;
};

// Every option, in the order --help lists them.
inline constexpr std::array kOptionTable{
    OptionRow{'n', "dry-run", "", trLater("rename or delete nothing, only say what would be done"), &Options::dryRun},
    OptionRow{'r', "recursive", "", trLater("check subfolders too (following no links)"), &Options::recursive},
    OptionRow{'v', "verbose", "", trLater("also show the files in order and those skipped"), &Options::verbose},
    OptionRow{'\0', "json", "", trLater("JSON Lines instead of the text report"), &Options::json},
    OptionRow{'\0', "hidden", "", trLater("also check files and folders whose name begins with ."), &Options::hidden},
    OptionRow{'\0', "delete-empty", "", trLater("delete empty picture files"), &Options::deleteEmpty},
    OptionRow{'j', "jobs", "N", trLater("read N files at once (default: the cores, at most 64)"), nullptr,
              &Options::jobs, kMostJobs},
    OptionRow{'h', "help", "", trLater("show this help"), &Options::help},
    OptionRow{'\0', "version", "", trLater("show the version line"), &Options::version},
};

namespace detail {
constexpr bool optionTableHolds() {
  for (std::size_t i = 0; i < kOptionTable.size(); ++i) {
    const OptionRow& row = kOptionTable[i];
    // A value is a number, and an option without one is a switch.
    if (row.value.empty() != (row.number == nullptr) || (row.flag == nullptr) == (row.number == nullptr)) return false;
    if (row.number != nullptr && row.most == 0) return false;
    for (std::size_t j = i + 1; j < kOptionTable.size(); ++j)
      if (row.name == kOptionTable[j].name || (row.letter != '\0' && row.letter == kOptionTable[j].letter))
        return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::optionTableHolds(), "each option written one way, with a value only when it reads a number");

struct CommandLine {
  enum class Ask { kCheck, kHelp, kVersion, kUsageError };
  Ask ask = Ask::kCheck;
  Options options;
  std::string error;  // with kUsageError: the one line, in the user's language, without its line end
};

// Reads `arguments` (without the program's name). An unknown option or a
// faulty -j is a usage error, wherever it stands; otherwise -h/--help wins
// over --version, and either over the check.
CommandLine readCommandLine(std::span<const char* const> arguments);

// Threads the probes run on: -j, else the number of cores, at most 8.
unsigned jobsFor(const Options& options);

}  // namespace tw::scan
