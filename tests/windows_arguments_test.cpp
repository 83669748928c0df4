// A Windows command line split into its arguments, which of them were
// quoted, and the wildcards of the unquoted ones.
#include "platform/windows_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Folds the quoted flag into the text as a "q:" prefix, so one vector comparison checks the text,
// the count and the quoting together.
std::vector<std::string> shown(const std::vector<WindowsArgument>& arguments) {
  std::vector<std::string> result;
  for (const WindowsArgument& argument : arguments) result.push_back((argument.quoted ? "q:" : "") + argument.text);
  return result;
}

TEST(WindowsArguments, SplitAsCommandLineToArgvWWithTheQuotedOnesMarked) {
  // The program name is dropped, so a line holding only that gives an empty list. Quotes anywhere
  // in an argument mark the whole of it, but an escaped quote does not: \"c comes out as "c
  // without the mark. Backslashes count as escapes only before a quote: a\\b keeps both, while
  // three and a quote give one backslash and a literal quote.
  static const struct {
    const char* line;
    std::vector<std::string> arguments;  // "q:" before a quoted one
  } cases[] = {
      {"typwacht.exe", {}},
      {"typwacht.exe   ", {}},
      {"\"C:\\Program Files\\typwacht.exe\" -n *.jpg", {"-n", "*.jpg"}},
      {"typwacht -n \"*.jpg\" x", {"-n", "q:*.jpg", "x"}},
      {"typwacht a\"*\".jpg", {"q:a*.jpg"}},
      {"typwacht \"Mein Ordner\"\t\"\"", {"q:Mein Ordner", "q:"}},
      {"typwacht a\\\\b \\\"c d\\\\\\\"e", {"a\\\\b", "\"c", "d\\\"e"}},
      {"typwacht \"a\\\\\" b", {"q:a\\", "b"}},
      {"typwacht \"a\"\"b\" c", {"q:a\"b c"}},  // the third quote opens quoting again
      {"typwacht \"\"\"a\"\"\" b", {"q:\"a\"", "b"}},
      {"typwacht C:\\Bilder\\", {"C:\\Bilder\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(splitWindowsCommandLine(c.line)), c.arguments) << c.line;
}

TEST(WindowsArguments, OnlyTheLastPartIsMatched) {
  static const struct {
    const char* argument;
    std::optional<std::size_t> at;
  } cases[] = {
      {"*.jpg", 0},         {"IMG_????.JPG", 0}, {"Bilder\\*.jpg", 7}, {"a/b/*", 4}, {"C:*.gif", 2},
      {"C:\\x\\*.gif", 5},  {"bild.jpg", {}},    {"*\\x.jpg", {}},     {"", {}},    {"Bilder\\", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcardPartAt(c.argument), c.at) << c.argument;
}

TEST(WindowsArguments, WildcardsMatchAsWrittenUnitForUnit) {
  // The pattern must cover the whole name, so *.JPG rejects B.JPG.XMP. A * may stand for nothing,
  // a ? needs exactly one unit, and *.* also takes README, which has no dot.
  static const struct {
    std::u16string pattern;
    std::u16string name;
    bool matches;
  } cases[] = {
      {u"*.JPG", u"A.JPG", true},         {u"*.JPG", u"A.JPEG", false},   {u"*.JPG", u"A.JPGX", false},
      {u"*.JPG", u".JPG", true},          {u"*", u"", true},              {u"*.*", u"README", true},
      {u"IMG_????.*", u"IMG_0001.HEIC", true}, {u"IMG_????.*", u"IMG_001.HEIC", false},
      {u"*A*B*", u"XAYBZ", true},         {u"*A*B", u"XAYBZ", false},     {u"?", u"", false},
      {u"*.JPG", u"B.JPG.XMP", false},    {u"**.GIF", u"X.GIF", true},
  };
  // Narrowing each unit to char only serves the failure message and keeps the text intact because
  // these cases are all ASCII.
  for (const auto& c : cases)
    EXPECT_EQ(matchesWildcards(c.pattern, c.name), c.matches)
        << std::string(c.pattern.begin(), c.pattern.end()) << " " << std::string(c.name.begin(), c.name.end());
}

}  // namespace
}  // namespace tw
