// typwacht: without arguments the classic run, which checks that the
// pictures of the current folder hold what their extensions claim; with
// operands or options the extended check (scan/). Reads no settings of
// its own; the extended check speaks the language of the messages locale
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG: os/locale.h), the classic run is
// German in every locale.
//
// Each face is handed what it reaches the system by, built here and only
// here: the classic run its Platform (console, command runner, folder),
// the extended check its Access (report sink, complaints, folders by their
// real names).
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/fd.h"
#include "os/interrupt.h"
#include "os/locale.h"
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
#include "scan/language.h"
#include "scan/picture_type.h"
#include "scan/progress.h"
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
  constexpr int kMemoryShort = 2;
  try {
    // A terminal gets every line as it comes; a file or a pipe each line
    // before the next rename or deletion, and within about 200 ms.
    const auto output = tw::scan::makeOutputSink(kStandardOutput);
    tw::scan::Access access;
    access.output = output.get();
    // At a terminal a long check shows how far it has come; the line is
    // taken away before anything else is written to that terminal.
    std::unique_ptr<tw::scan::Progress> progress;
    std::unique_ptr<tw::scan::Sink> erasing;
    if (tw::os::isTerminal(kStandardError)) {
      progress = std::make_unique<tw::scan::Progress>(
          [](std::string_view text) { tw::os::writeAll(kStandardError, text); }, tw::scan::Progress::Clock::now);
      access.progress = progress.get();
      if (tw::os::sameTerminal(kStandardOutput, kStandardError)) {
        erasing = tw::scan::makeErasingSink(*output, *progress);
        access.output = erasing.get();
      }
    }
    // Two writes and no allocation: also said when memory ran short.
    access.complain = [&progress](std::string_view line) {
      if (progress != nullptr) progress->erase();
      tw::os::writeAll(kStandardError, line);
      tw::os::writeAll(kStandardError, tw::os::kTextLineEnd);
    };
    // The type table says which first bytes need a second read.
    access.openFolder = [](std::string_view path) { return tw::openRealFolder(path, tw::scan::wantsLongerHead); };
    access.kindOf = tw::kindOfPath;
    tw::scan::Outcome outcome;
    {
      // SIGTERM, SIGHUP and SIGQUIT stop it as Ctrl-C does: between two
      // files, with the summary so far.
      const tw::StopSignalsWatch watch;
      outcome = tw::scan::runCheck(options, access);
    }
    // As a program stopped by that signal ends, so that a shell loop or a
    // service manager around it sees it.
    if (outcome.interrupted) tw::endAsRequested(outcome.stop);
    return outcome.exitStatus;
  } catch (const std::bad_alloc&) {
    // Not even the report could be begun.
    tw::os::writeAll(kStandardError, tw::scan::tr("typwacht: out of memory"));
    tw::os::writeAll(kStandardError, tw::os::kTextLineEnd);
    return kMemoryShort;
  }
}

}  // namespace

int main(int argc, char** argv) {
  tw::ignoreClosedOutput();
  // Chosen once, before any thread starts and before the first text.
  tw::scan::useLanguage(tw::scan::languageOf(tw::os::localeSettings()));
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
