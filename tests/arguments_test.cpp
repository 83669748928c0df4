#include "run/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

TEST(CommandLine, OnlyHelpAndVersionAreKnownAndEverythingElseIsRefused) {
  enum Expect { kRun, kHelp, kVersion, kRefused };
  static const struct {
    std::vector<const char*> arguments;
    Expect expect;
  } cases[] = {
      {{}, kRun},
      {{"--"}, kRun},
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--version"}, kVersion},
      {{"--version", "--help"}, kHelp},
      {{"-h", "--version"}, kHelp},
      {{"--version", "--version"}, kVersion},
      {{"--help", "--"}, kHelp},
      // What a user means as the folder or the pictures to check.
      {{"/home/anna/Bilder"}, kRefused},
      {{"."}, kRefused},
      {{"urlaub.jpg", "strand.gif"}, kRefused},
      {{"*.jpg"}, kRefused},
      // Empty, lone dash, after the end of options, near misses.
      {{""}, kRefused},
      {{"-"}, kRefused},
      {{"--", "--help"}, kRefused},
      {{"--", "Bilder"}, kRefused},
      {{"--", "--"}, kRefused},
      {{"--hel"}, kRefused},
      {{"--HELP"}, kRefused},
      {{"-H"}, kRefused},
      {{"-hh"}, kRefused},
      {{"-v"}, kRefused},
      {{"-V"}, kRefused},
      {{"--help=1"}, kRefused},
      {{"--version "}, kRefused},
      {{"help"}, kRefused},
      {{"/?"}, kRefused},
      // One unknown argument refuses the line, wherever it stands.
      {{"--help", "Bilder"}, kRefused},
      {{"Bilder", "--version"}, kRefused},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.arguments) line += std::string(" [") + a + "]";
    const CommandLineAnswer answer = answerCommandLine(c.arguments);
    EXPECT_EQ(answer.run, c.expect == kRun) << line;
    if (c.expect == kRun) continue;
    EXPECT_EQ(answer.exitStatus, c.expect == kRefused ? 2 : 0) << line;
    EXPECT_EQ(answer.stream, c.expect == kRefused ? 2 : 1) << line;
    const std::string_view text = c.expect == kHelp ? kHelpText : c.expect == kVersion ? kVersionText : kRefusalText;
    EXPECT_EQ(answer.text, text) << line;
  }
}

// The texts end every line in CR LF, as all of typwacht's output does, and
// the refusal is a single line.
TEST(CommandLine, TextsEndEveryLineInCrLf) {
  for (const std::string_view text : {kHelpText, kVersionText, kRefusalText}) {
    ASSERT_TRUE(text.ends_with("\r\n")) << text;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\n') {
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << at << ": " << text;
      } else if (text[at] == '\r') {
        EXPECT_TRUE(at + 1 < text.size() && text[at + 1] == '\n') << at << ": " << text;
      }
    }
  }
  EXPECT_EQ(kRefusalText.find("\r\n"), kRefusalText.size() - 2);
#ifdef _WIN32
  EXPECT_EQ(kVersionText, "Version 1.0.0 fuer Windows\r\n");
#else
  EXPECT_EQ(kVersionText, "Version 1.0.0 fuer POSIX-Systeme\r\n");
#endif
}

}  // namespace
}  // namespace tw
