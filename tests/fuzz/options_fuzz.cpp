// The extended check's command line from arbitrary arguments (the input
// split at NUL bytes): it is read without fail; a usage error is one line
// that begins "typwacht: " and holds no control and no invalid UTF-8, however
// the arguments look; a number of jobs is within its bounds; the operands
// are arguments given, in their order, and everything after the first "--"
// is one. The answer main gives ends its text as the system's text does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/paths.h"
#include "run/arguments.h"
#include "scan/names.h"
#include "scan/options.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start <= input.size() && arguments.size() < 64;) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  const std::span<const char* const> given(pointers);

  using tw::scan::CommandLine;
  const CommandLine line = tw::scan::readCommandLine(given);
  if (line.ask == CommandLine::Ask::kUsageError) {
    if (!line.error.starts_with("typwacht: ") || line.error.find('\n') != std::string::npos ||
        tw::scan::needsQuoting(line.error))
      fail("a usage error that is not one safe line", line.error);
  } else {
    if (line.options.jobs > tw::scan::kMostJobs) fail("too many jobs", std::to_string(line.options.jobs));
    // The operands, in the order given.
    std::size_t next = 0;
    for (const std::string& operand : line.options.operands) {
      while (next < arguments.size() && arguments[next] != operand) ++next;
      if (next == arguments.size()) fail("an operand that was not given", operand);
      ++next;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (arguments[i] != "--") continue;
      // Everything after the first "--" that ends the options is an operand.
      const std::size_t after = arguments.size() - i - 1;
      if (line.options.operands.size() < after) fail("an argument after -- that is no operand", arguments[i]);
      break;
    }
  }

  const tw::CommandLineAnswer answer = tw::answerCommandLine(given);
  if (!answer.run && !answer.check && !answer.text.ends_with(tw::os::kTextLineEnd))
    fail("an answer that does not end its line", answer.text);
  return 0;
}
