// typwacht-cmd's reading of a command text, and REN's wildcard rule, from
// arbitrary bytes. A command text is split into words and at most one
// redirection; no byte of it does anything else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command/ren_name.h"
#include "command/words.h"
#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s: '%.*s'\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkCommandLine(std::string_view text) {
  const std::vector<std::string_view> words = tw::command::splitWords(text);
  for (const std::string_view word : words) {
    if (word.empty() || word.find(' ') != std::string_view::npos) fail("bad word", text);
    if (!inside(word, text)) fail("word outside the text", text);
  }
  const tw::command::CommandLine line = tw::command::parseCommandLine(text);
  const bool redirected = !words.empty() && words.back().front() == '>';
  const std::size_t expectedWords = redirected ? words.size() - 1 : words.size();
  if (line.words.size() != expectedWords) fail("word count", text);
  for (std::size_t i = 0; i < expectedWords; ++i)
    if (line.words[i] != words[i]) fail("words differ", text);
  using tw::command::OutputTarget;
  if (!redirected) {
    if (line.target != OutputTarget::kStandardOutput) fail("redirection without '>' word", text);
    return;
  }
  const std::string_view target = words.back().substr(1);
  const bool discard = tw::equalsIgnoringCase(target, "nul");
  if (discard != (line.target == OutputTarget::kDiscard)) fail(">nul", text);
  if (!discard && (line.target != OutputTarget::kFile || line.targetName != target)) fail(">NAME", text);
}

void checkNewName(std::string_view oldName, std::string_view pattern) {
  const std::string result = tw::command::newNameFor(oldName, pattern);
  if (result.size() > oldName.size() + pattern.size()) fail("new name too long", pattern);
  // Every byte of the new name comes from one of the two names.
  for (const char c : result)
    if (pattern.find(c) == std::string_view::npos && oldName.find(c) == std::string_view::npos)
      fail("byte from nowhere", pattern);
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    const bool same = result == pattern ||
                      (!pattern.empty() && pattern.back() == '.' && result == pattern.substr(0, pattern.size() - 1));
    if (!same) fail("pattern without wildcards changed", pattern);
  }
}

}  // namespace

// Input: a command text; its first LF, if any, also splits it into the old
// name and the pattern of a REN.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkCommandLine(input);
  const std::size_t split = input.find('\n');
  if (split != std::string_view::npos)
    checkNewName(input.substr(0, split), input.substr(split + 1));
  else
    checkNewName(input, input);
  return 0;
}
