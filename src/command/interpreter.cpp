#include "command/interpreter.h"

#include <csignal>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ascii_case.h"
#include "command/commands.h"
#include "command/messages.h"
#include "command/output.h"
#include "command/refusal_text.h"
#include "command/words.h"
#include "dos/dos_names.h"
#include "platform/command_runner.h"

namespace tw::command {
namespace {

using CommandFunction = bool (*)(const dos::DosView&, std::span<const std::string_view>, Output&);

CommandFunction commandFor(std::string_view word) {
  if (equalsIgnoringCase(word, "dir")) return runDir;
  if (equalsIgnoringCase(word, "copy")) return runCopy;
  if (equalsIgnoringCase(word, "ren") || equalsIgnoringCase(word, "rename")) return runRen;
  return nullptr;
}

// Points `out` at the target of the command line. The file is created or
// emptied before the command runs, as DOS does.
bool redirect(const dos::DosView& view, const CommandLine& line, Output& out) {
  if (line.target == OutputTarget::kDiscard) out.discard();
  if (line.target != OutputTarget::kFile) return true;
  const auto existing = view.resolve(line.targetName);
  if (!existing.ok() && existing.status.refusal != dos::Refusal::kNotFound) {
    out.line(refusalText(existing.status));
    return false;
  }
  auto file = view.createOrEmpty(existing.ok() ? &existing.value : nullptr, line.targetName);
  if (!file.ok()) {
    out.line(refusalText(file.status));
    return false;
  }
  out.redirectTo(view, std::move(file.value), existing.ok() ? existing.value.name : std::string(line.targetName));
  return true;
}

int carryOut(const CommandLine& line, Output& out) {
  auto view = dos::DosView::openCurrent();
  if (!view.ok()) {
    out.line(text::kPathNotFound);
    return 1;
  }
  if (!redirect(view.value, line, out)) return 1;
  if (line.words.empty()) return 0;
  const CommandFunction command = commandFor(line.words.front());
  if (command == nullptr) {
    out.line(text::kUnknownCommand);
    return 1;
  }
  const std::span<const std::string_view> args(line.words.data() + 1, line.words.size() - 1);
  return command(view.value, args, out) ? 0 : 1;
}

int runCommandText(std::string_view commandText) {
  const CommandLine line = parseCommandLine(commandText);
  Output out;
  const int status = carryOut(line, out);
  const int err = out.finish();
  if (err == 0) return status;
  // The redirection file could not take the output: say so where the user
  // sees it.
  Output console;
  console.line(errnoText(err));
  console.finish();
  return 1;
}

}  // namespace

int runInterpreter(int argc, char** argv) {
#ifdef SIGPIPE
  // A closed pipe on standard output must not end a command half-way.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const std::optional<std::string> command = interpreterCommandText(argc, argv);
  if (!command) {
    Output out;
    out.line(text::kUsage);
    out.finish();
    return 1;
  }
  return runCommandText(*command);
}

}  // namespace tw::command
