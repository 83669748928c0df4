/*
 * Cuts a command text into words and takes a trailing redirection off the list, handing out views
 * into the caller's text.
 */
#include "command/words.h"

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::command {

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return words;
}

CommandLine parseCommandLine(std::string_view text) {
  CommandLine line;
  line.words = splitWords(text);
  // The empty list is tested first because back() needs an element; front() has a character to
  // read since splitWords gives no empty words. In "dir > x" the last word is "x", so nothing is
  // redirected.
  if (line.words.empty() || line.words.back().front() != '>') return line;
  const std::string_view name = line.words.back().substr(1);
  line.words.pop_back();
  if (equalsIgnoringCase(name, "nul")) {
    line.target = OutputTarget::kDiscard;
  } else {
    line.target = OutputTarget::kFile;
    line.targetName = name;
  }
  return line;
}

}  // namespace tw::command
