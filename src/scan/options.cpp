/*
 * Reads the arguments once from left to right into a CommandLine, and separately settles how many
 * threads an Options asks for. Flags and operands go straight into the options as they are met,
 * while help and version are only noted and decided after the loop. The first fault ends the
 * reading with a usage error. A job count of 0 stays in the options to mean that none was given,
 * which jobsFor later replaces by a number.
 */
#include "scan/options.h"

#include <charconv>
#include <string_view>
#include <thread>

#include "scan/names.h"

namespace tw::scan {

namespace {

constexpr std::string_view kSeeHelp = " (Hilfe: typwacht --help)";

// An option as the user wrote it, shown safely: it may hold terminal
// controls.
std::string quoted(std::string_view option) { return "\u201E" + shownName(option) + "\u201C"; }

// Leaves `jobs` untouched on failure. from_chars takes no leading space or plus sign, and the
// check of `end` refuses trailing characters, so "4x" fails although 4 was read. Zero is refused
// because it stands for the default in Options.
bool readJobs(std::string_view text, unsigned& jobs) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > kMostJobs) return false;
  jobs = value;
  return true;
}

std::string jobsError(std::string_view given) {
  return "typwacht: -j braucht eine Zahl von 1 bis " + std::to_string(kMostJobs) + ", nicht " + quoted(given) +
         std::string(kSeeHelp);
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  // Returns a copy of `line`, which still holds the options and operands read before the fault.
  const auto fail = [&](std::string error) {
    line.ask = CommandLine::Ask::kUsageError;
    line.error = std::move(error);
    return line;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" and an empty argument are operands too.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.options.operands.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    Options& o = line.options;
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      // Without an equals sign, `equals` is npos and the name is the whole argument.
      const std::string_view name = argument.substr(0, equals);
      const bool hasValue = equals != std::string_view::npos;
      if (name == "--jobs") {
        std::string_view value;
        if (hasValue) {
          // "--jobs=" gives an empty value, which readJobs refuses; the next argument is not taken
          // instead.
          value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
          value = arguments[++i];
        } else {
          return fail("typwacht: --jobs braucht eine Zahl" + std::string(kSeeHelp));
        }
        if (!readJobs(value, o.jobs)) return fail(jobsError(value));
        continue;
      }
      bool* flag = name == "--dry-run"        ? &o.dryRun
                   : name == "--recursive"    ? &o.recursive
                   : name == "--verbose"      ? &o.verbose
                   : name == "--json"         ? &o.json
                   : name == "--hidden"       ? &o.hidden
                   : name == "--delete-empty" ? &o.deleteEmpty
                   : name == "--help"         ? &help
                   : name == "--version"      ? &version
                                              : nullptr;
      if (flag == nullptr) return fail("typwacht: unbekannte Option " + quoted(name) + std::string(kSeeHelp));
      if (hasValue) return fail("typwacht: die Option " + quoted(name) + " nimmt keinen Wert an" + std::string(kSeeHelp));
      *flag = true;
      continue;
    }
    // A bundle of short options; -j takes the rest of it, or the next
    // argument.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const char c = argument[at];
      if (c == 'j') {
        // For "-nj4", `at` is 2 here and the value is "4"; for "-nj" it is empty and the next
        // argument is consumed, even one that starts with a dash.
        std::string_view value = argument.substr(at + 1);
        if (value.empty()) {
          if (i + 1 >= arguments.size()) return fail("typwacht: -j braucht eine Zahl" + std::string(kSeeHelp));
          value = arguments[++i];
        }
        if (!readJobs(value, o.jobs)) return fail(jobsError(value));
        break;
      }
      bool* flag = c == 'n' ? &o.dryRun : c == 'r' ? &o.recursive : c == 'v' ? &o.verbose : c == 'h' ? &help : nullptr;
      if (flag == nullptr)
        return fail("typwacht: unbekannte Option " + quoted(std::string("-") + c) + std::string(kSeeHelp));
      *flag = true;
    }
  }
  // Reached only when every argument was read without a fault, so "--help --foo" is still a usage
  // error.
  if (help) line.ask = CommandLine::Ask::kHelp;
  else if (version) line.ask = CommandLine::Ask::kVersion;
  return line;
}

unsigned jobsFor(const Options& options) {
  if (options.jobs != 0) return options.jobs;
  // The standard library may return 0 when it cannot tell the number of cores; then one thread is
  // used. 16 cores give 8, but an explicit -j may exceed that.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores < 8 ? cores : 8;
}

}  // namespace tw::scan
