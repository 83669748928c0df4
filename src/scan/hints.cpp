/*
 * Builds command text that a shell can read back. commandWithoutDryRun turns the set options into
 * arguments by way of kOptionTable and sends each operand through shellWord. One operand without a
 * safe spelling gives up the whole command, so a partial one is never returned.
 */
#include "scan/hints.h"

#include "scan/names.h"

namespace tw::scan {

namespace {

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Bytes a word may hold unquoted: letters, digits, these, and (valid,
// printable) characters beyond ASCII.
bool isPlain(std::string_view word, std::string_view alsoPlain) {
  // An empty word must be quoted: written bare, it would vanish from the command line.
  if (word.empty() || needsQuoting(word)) return false;
  for (const char c : word)
    if (!isAsciiLetterOrDigit(c) && static_cast<unsigned char>(c) < 0x80 && alsoPlain.find(c) == std::string_view::npos)
      return false;
  return true;
}

}  // namespace

std::optional<std::string> shellWord(std::string_view word, os::Quoting quoting) {
  if (quoting == os::Quoting::kPosixShell) {
    if (isPlain(word, "_@%+=:,./-")) return std::string(word);
    if (needsQuoting(word)) return shownName(word, os::Quoting::kPosixShell);
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  if (isPlain(word, "_.:\\/+=-")) return std::string(word);
  if (word.empty() || needsQuoting(word) || word.find_first_of("\"$`%!") != std::string_view::npos ||
      word.back() == '\\')
    return std::nullopt;
  return "\"" + std::string(word) + "\"";
}

std::optional<std::string> commandWithoutDryRun(const Options& options, os::Quoting quoting) {
  if (options.operands.size() > kMostHintOperands) return std::nullopt;
  std::string command = "typwacht";
  for (const OptionRow& row : kOptionTable) {
    const std::string form = row.letter != '\0' ? std::string{'-', row.letter} : "--" + std::string(row.name);
    // Rows are told apart by the member they point to, so dryRun drops out whatever its letter or
    // name.
    if (row.flag != nullptr && options.*row.flag && row.flag != &Options::dryRun) command += " " + form;
    if (row.number != nullptr && options.*row.number != 0) command += " " + form + " " + std::to_string(options.*row.number);
  }
  std::string operands;
  bool dashed = false;
  for (const std::string& operand : options.operands) {
    const auto word = shellWord(operand, quoting);
    if (!word) return std::nullopt;
    operands += " " + *word;
    // Tested on the raw operand, since quotes would hide a leading dash from this test but not
    // from the program.
    dashed = dashed || operand.starts_with("-");
  }
  // Each operand brought one space with it; adding their number leaves the limit to the quoted
  // words, so two operands may take 202 bytes here.
  if (operands.size() > kMostHintOperandBytes + options.operands.size()) return std::nullopt;
  if (options.operands.empty()) operands = " .";
  return command + (dashed ? " --" : "") + operands;
}

}  // namespace tw::scan
