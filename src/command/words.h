// Splitting a command text into words and its redirection.
#pragma once

#include <string_view>
#include <vector>

namespace tw::command {

// The words of a command text: split at runs of spaces; leading and trailing
// spaces give no empty words. No other character is special.
std::vector<std::string_view> splitWords(std::string_view text);

// Where the command's standard output goes.
enum class OutputTarget { kStandardOutput, kDiscard, kFile };

// A command text taken apart. Only a last word that begins with '>' is a
// redirection: ">nul" (ignoring case) discards the output, ">NAME" sends it
// to NAME (which may be empty when the word is ">" alone). A '>' anywhere
// else is an ordinary character of a word.
struct CommandLine {
  std::vector<std::string_view> words;  // the command word first
  OutputTarget target = OutputTarget::kStandardOutput;
  std::string_view targetName;  // for kFile
};

// The views point into `text`, which must outlive the result.
CommandLine parseCommandLine(std::string_view text);

}  // namespace tw::command
