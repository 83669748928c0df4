// typwacht: without arguments the classic run, which checks that the
// pictures of the current folder hold what their extensions claim; with
// operands or options the extended check (scan/). Reads no settings or
// environment of its own.
//
// Each face is handed what it reaches the system by, built here and only
// here: the classic run its Platform (console, command runner, folder),
// the extended check its Access (report sink, complaints, folders by their
// real names).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/fd.h"
#include "os/interrupt.h"
#include "os/paths.h"
#include "os/real_folder.h"
#include "os/signals.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/run_index.h"
#include "platform/start_names.h"
#include "run/arguments.h"
#include "run/run_sequence.h"
#include "scan/check.h"
#include "scan/report.h"

namespace {

int classicRun() {
  tw::keepCreatedFilesOwnersToWrite();
  tw::KeyboardWatch watch;
  auto terminal = tw::makeTerminal();
  tw::Console console(*terminal);
  // Shared with the bundled interpreter; the run works without it, only
  // slower, when the system gives none.
  const auto here = tw::dos::DosView::openCurrent();
  // The names the index is made of are read once, when the bundled
  // interpreter makes the listing: the run's aliases are fixed by them, in
  // the index, for its DIR, COPY and REN and for the program's own
  // look-ups, and they are kept for the freeze after the listing where the
  // folder is watched. Any other interpreter has its own aliases, and the
  // freeze reads the folder.
  auto start = here.ok() && tw::bundledInterpreterRuns() ? tw::StartNames::begin(here.value) : nullptr;
  auto index = here.ok() ? tw::RunIndex::create(here.value, start.get()) : nullptr;
  if (start != nullptr) start->finishBeside(index.get());
  auto commands = tw::makeCommandRunner(console, index.get());
  auto folder = tw::makeFolder(index.get(), std::move(start));
  tw::Platform platform{console, *commands, *folder, *folder};
  return tw::runProgram(platform);
}

int extendedCheck(const tw::scan::Options& options) {
  using tw::os::kStandardError;
  using tw::os::kStandardOutput;
  // A terminal gets every line as it comes; a file or a pipe large pieces.
  const auto output = tw::scan::makeOutputSink(kStandardOutput);
  tw::scan::Access access;
  access.output = output.get();
  access.complain = [](std::string_view line) {
    tw::os::writeAll(kStandardError, std::string(line) + std::string(tw::os::kTextLineEnd));
  };
  access.openFolder = tw::openRealFolder;
  access.kindOf = tw::kindOfPath;
  tw::scan::Outcome outcome;
  {
    const tw::KeyboardWatch watch;
    outcome = tw::scan::runCheck(options, access);
  }
  // As an interrupted program ends, so that a shell loop around it stops
  // too.
  if (outcome.interrupted) tw::os::endAsInterrupted();
  return outcome.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  tw::ignoreClosedOutput();
  // Answered before anything else, so that a refused command line has not
  // even asked the terminal anything.
  const std::vector<std::string> given = tw::programArguments(argc, argv);
  std::vector<const char*> texts;
  for (const std::string& argument : given) texts.push_back(argument.c_str());
  const auto answer = tw::answerCommandLine(std::span<const char* const>(texts));
  if (answer.check) return extendedCheck(answer.options);
  if (!answer.run) {
    tw::os::writeAll(answer.stream, answer.text);
    return answer.exitStatus;
  }
  return classicRun();
}
