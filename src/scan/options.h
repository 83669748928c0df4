// The command line of the extended check, read the GNU way: short options
// bundle (-nr), options may stand after operands, "--" ends the options,
// -j takes its number joined (-j4, -nj4) or as the next argument, long
// options are written out in full (--jobs=4 or --jobs 4).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace tw::scan {

struct Options {
  bool dryRun = false;       // -n, --dry-run
  bool recursive = false;    // -r, --recursive
  bool verbose = false;      // -v, --verbose
  bool json = false;         // --json
  bool hidden = false;       // --hidden
  bool deleteEmpty = false;  // --delete-empty
  unsigned jobs = 0;         // -j, --jobs; 0: the default
  std::vector<std::string> operands;  // none: the current folder
};

// The largest number -j takes.
inline constexpr unsigned kMostJobs = 64;

struct CommandLine {
  enum class Ask { kCheck, kHelp, kVersion, kUsageError };
  Ask ask = Ask::kCheck;
  Options options;
  std::string error;  // with kUsageError: the one German line, without its line end
};

// Reads `arguments` (without the program's name). An unknown option or a
// faulty -j is a usage error, wherever it stands; otherwise -h/--help wins
// over --version, and either over the check.
CommandLine readCommandLine(std::span<const char* const> arguments);

// Threads the probes run on: -j, else the number of cores, at most 8.
unsigned jobsFor(const Options& options);

}  // namespace tw::scan
