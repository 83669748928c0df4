#include "command/interpreter.h"

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command/commands.h"
#include "command/messages.h"
#include "command/output.h"
#include "command/refusal_text.h"
#include "command/words.h"
#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "os/fd.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/run_index.h"

namespace tw::command {
namespace {

using CommandFunction = bool (*)(const dos::DosView&, RunIndex*, std::span<const std::string_view>, Output&);

CommandFunction commandFor(std::string_view word) {
  if (equalsIgnoringCase(word, "dir")) return runDir;
  if (equalsIgnoringCase(word, "copy")) return runCopy;
  if (equalsIgnoringCase(word, "ren") || equalsIgnoringCase(word, "rename")) return runRen;
  return nullptr;
}

// Points `out` at the target of the command line. A target it may not
// write is refused before the command runs, as DOS does; the output goes
// to a work file, put in place under the name when the command has written
// it whole, so that a command killed meanwhile leaves no cut file there.
bool redirect(const dos::DosView& view, RunIndex* index, const CommandLine& line, Output& out) {
  if (line.target == OutputTarget::kDiscard) out.discard();
  if (line.target != OutputTarget::kFile) return true;
  const auto existing = resolveName(view, index, line.targetName);
  if (!existing.ok() && existing.error != FileError::kNotFound) {
    out.line(refusalText(existing.error));
    return false;
  }
  auto file = view.createAside(existing.ok() ? &existing.value : nullptr, line.targetName);
  if (!file.ok()) {
    out.line(refusalText(file.error));
    return false;
  }
  if (!existing.ok() && index != nullptr) index->add(line.targetName);
  out.redirectTo(std::move(file.value));
  return true;
}

int carryOut(const dos::DosView& view, RunIndex* index, const CommandLine& line, Output& out) {
  if (!redirect(view, index, line, out)) return 1;
  if (line.words.empty()) return 0;
  const CommandFunction command = commandFor(line.words.front());
  if (command == nullptr) {
    out.line(text::kUnknownCommand);
    return 1;
  }
  const std::span<const std::string_view> args(line.words.data() + 1, line.words.size() - 1);
  return command(view, index, args, out) ? 0 : 1;
}

// Writes one message and CR LF straight to standard output; it builds
// nothing, so it works also when memory has run out.
void sayDirectly(std::string_view message) {
  os::writeAll(os::kStandardOutput, message);
  os::writeAll(os::kStandardOutput, "\r\n");
}

int runCommandText(std::string_view commandText) {
  const CommandLine line = parseCommandLine(commandText);
  // The view outlives the Output, whose work file is bound to it.
  auto view = dos::DosView::openCurrent();
  if (!view.ok()) {
    sayDirectly(text::kPathNotFound);
    return 1;
  }
  // Started by typwacht for its run, the interpreter shares the run index
  // with it, and with it the run's aliases; alone, or for another folder,
  // it works without one.
  const std::unique_ptr<RunIndex> index = RunIndex::attachAnnounced(view.value);
  view.value.useRunAliases(index.get());
  Output out;
  int status = 1;
  try {
    status = carryOut(view.value, index.get(), line, out);
  } catch (const std::bad_alloc&) {
    // Whatever the command had collected or written is cut short.
    out.abandon();
    out.line(text::kOutOfMemory);
  }
  const FileError err = out.finish();
  bool wrote = out.wroteToStandardOutput();
  if (err != FileError::kNone) {
    // The redirection file could not take the output: say so where the user
    // sees it.
    sayDirectly(refusalText(err));
    wrote = true;
    status = 1;
  }
  if (index) index->markNote(wrote ? ConsoleNote::kWrote : ConsoleNote::kSilent);
  return status;
}

}  // namespace

int runInterpreter(int argc, char** argv) {
  keepCreatedFilesOwnersToWrite();
  // Ctrl-C (and the other signals that end a command) leaves no work file
  // of a redirection or COPY behind.
  dos::removeAsideFilesOnSignals();
  try {
    const std::optional<std::string> command = interpreterCommandText(argc, argv);
    if (!command) {
      sayDirectly(text::kUsage);
      return 1;
    }
    return runCommandText(*command);
  } catch (const std::bad_alloc&) {
    sayDirectly(text::kOutOfMemory);
    return 1;
  }
}

}  // namespace tw::command
