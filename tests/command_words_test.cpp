/*
 * Checks how a command's text becomes words and an output target: the text is cut at spaces, and a
 * last word starting with '>' leaves the words and names the target.
 */
#include "command/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::command {
namespace {

// Brackets each word, so a wrong cut or an empty word shows in the comparison; no words give an
// empty string.
std::string joined(const std::vector<std::string_view>& words) {
  std::string s;
  for (auto w : words) s += "[" + std::string(w) + "]";
  return s;
}

TEST(CommandWords, SplitAtRunsOfSpaces) {
  // Tabs, quotes, '|', ';' and '&' separate nothing and stay inside their word.
  static const struct {
    const char* text;
    const char* words;
  } cases[] = {
      {"dir *.jpg", "[dir][*.jpg]"}, {"  ren   a.gif    b.gif  ", "[ren][a.gif][b.gif]"}, {"", ""}, {"    ", ""},
      {"copy a\tb", "[copy][a\tb]"}, {"ren a|b;c&d \"e\"", "[ren][a|b;c&d][\"e\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(splitWords(c.text)), c.words) << c.text;
}

TEST(CommandWords, OnlyALastWordBeginningWithGreaterThanRedirects) {
  // Just the first '>' is taken off: ">>y" means a file named ">y", and a lone '>' gives kFile
  // with an empty name. "nul" discards in either case, but "nul.txt" is a file.
  static const struct {
    const char* text;
    const char* words;
    OutputTarget target;
    const char* name;
  } cases[] = {
      {"dir *.jpg >tw-gif.txt", "[dir][*.jpg]", OutputTarget::kFile, "tw-gif.txt"},
      {"ren a b >nul", "[ren][a][b]", OutputTarget::kDiscard, ""},
      {"ren a b >NuL", "[ren][a][b]", OutputTarget::kDiscard, ""},
      {"ren a b >nul.txt", "[ren][a][b]", OutputTarget::kFile, "nul.txt"},
      {"ren a>b c", "[ren][a>b][c]", OutputTarget::kStandardOutput, ""},
      {"ren >a b", "[ren][>a][b]", OutputTarget::kStandardOutput, ""},
      {"ren a b>c", "[ren][a][b>c]", OutputTarget::kStandardOutput, ""},
      {"dir x >>y", "[dir][x]", OutputTarget::kFile, ">y"},
      {"dir x >", "[dir][x]", OutputTarget::kFile, ""},
      {"dir x | >nul", "[dir][x][|]", OutputTarget::kDiscard, ""},
  };
  for (const auto& c : cases) {
    const CommandLine line = parseCommandLine(c.text);
    EXPECT_EQ(joined(line.words), c.words) << c.text;
    EXPECT_EQ(line.target, c.target) << c.text;
    EXPECT_EQ(line.targetName, c.name) << c.text;
  }
}

}  // namespace
}  // namespace tw::command
