#include "scan/options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <thread>

#include "scan/language.h"
#include "scan/names.h"

namespace tw::scan {

namespace {

// The option's shortest form, as messages name it.
std::string formOf(const OptionRow& row) {
  return row.letter != '\0' ? std::string{'-', row.letter} : "--" + std::string(row.name);
}

const OptionRow* rowNamed(std::string_view name) {
  for (const OptionRow& row : kOptionTable)
    if (row.name == name) return &row;
  return nullptr;
}

const OptionRow* rowLettered(char letter) {
  if (letter == '\0') return nullptr;
  for (const OptionRow& row : kOptionTable)
    if (row.letter == letter) return &row;
  return nullptr;
}

// Reads `text` as the option's number; an error line when it is none.
std::optional<std::string> readNumber(const OptionRow& row, std::string_view text, Options& options) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > row.most)
    return filled(tr("typwacht: {option} needs a number from 1 to {most}, not “{value}” (help: typwacht --help)"),
                  {{"option", formOf(row)}, {"most", std::to_string(row.most)}, {"value", shownName(text)}});
  options.*row.number = value;
  return std::nullopt;
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  Options& o = line.options;
  bool optionsEnded = false;
  const auto fail = [&](std::string error) {
    line.ask = CommandLine::Ask::kUsageError;
    line.error = std::move(error);
    return line;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      o.operands.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The value of an option that takes one: given joined (`joined`), or
    // the next argument.
    const auto takeValue = [&](const OptionRow& row, std::optional<std::string_view> joined,
                               std::string_view written) -> std::optional<std::string> {
      if (!joined) {
        if (i + 1 >= arguments.size())
          return filled(tr("typwacht: {option} needs a number (help: typwacht --help)"), {{"option", written}});
        joined = arguments[++i];
      }
      return readNumber(row, *joined, o);
    };
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const std::string_view written = argument.substr(0, equals);
      const OptionRow* row = rowNamed(written.substr(2));
      // The option as the user wrote it is shown safely: it may hold
      // terminal controls.
      if (row == nullptr)
        return fail(filled(tr("typwacht: unknown option “{option}” (help: typwacht --help)"),
                           {{"option", shownName(written)}}));
      std::optional<std::string_view> joined;
      if (equals != std::string_view::npos) joined = argument.substr(equals + 1);
      if (row->number != nullptr) {
        if (auto error = takeValue(*row, joined, written)) return fail(std::move(*error));
      } else if (joined) {
        return fail(filled(tr("typwacht: the option “{option}” takes no value (help: typwacht --help)"),
                           {{"option", shownName(written)}}));
      } else {
        o.*row->flag = true;
      }
      continue;
    }
    // A bundle of short options; one that takes a value takes the rest of
    // the bundle, or the next argument.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const OptionRow* row = rowLettered(argument[at]);
      if (row == nullptr)
        return fail(filled(tr("typwacht: unknown option “{option}” (help: typwacht --help)"),
                           {{"option", shownName(std::string{'-', argument[at]})}}));
      if (row->number == nullptr) {
        o.*row->flag = true;
        continue;
      }
      std::optional<std::string_view> joined;
      if (at + 1 < argument.size()) joined = argument.substr(at + 1);
      if (auto error = takeValue(*row, joined, formOf(*row))) return fail(std::move(*error));
      break;
    }
  }
  if (o.help)
    line.ask = CommandLine::Ask::kHelp;
  else if (o.version)
    line.ask = CommandLine::Ask::kVersion;
  return line;
}

unsigned jobsFor(const Options& options) {
  if (options.jobs != 0) return options.jobs;
  // Every core: a tree of small folders keeps them all busy (it is read
  // ahead on the probing threads), and more threads than cores only wait
  // for each other where the files are cached.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : std::min(cores, kMostJobs);
}

}  // namespace tw::scan
