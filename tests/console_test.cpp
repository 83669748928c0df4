#include "platform/console.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace tw {
namespace {

using testing::FakeTerminal;

TEST(Console, FitRuleAtTheEndOfTheLine) {
  struct {
    int already;
    std::size_t length;
    bool breaksFirst;
  } cases[] = {{60, 20, false}, {60, 21, true}, {0, 83, false}, {79, 1, false}, {79, 2, true}};
  for (const auto& c : cases) {
    FakeTerminal terminal;
    Console console(terminal);
    console.print(std::string(c.already, 'a'));
    terminal.out.clear();
    console.print(std::string(c.length, 'b'));
    std::string expected = (c.breaksFirst ? "\r\n" : "") + std::string(c.length, 'b');
    EXPECT_EQ(terminal.out, expected) << c.already << " + " << c.length;
  }
}

TEST(Console, LineEndsAreCrLfAndResetTheCount) {
  FakeTerminal terminal;
  Console console(terminal);
  console.printLine("TYPWACHT");
  console.print("x");
  EXPECT_EQ(terminal.out, "TYPWACHT\r\nx");
  EXPECT_EQ(console.lineCount(), 1);
}

TEST(Console, StartsFromTheCursorColumnAndResyncsAfterCommands) {
  FakeTerminal terminal;
  terminal.stdoutConsole = true;
  terminal.column = 70;
  Console console(terminal);
  console.print(std::string(11, 'x'));
  EXPECT_EQ(terminal.out, "\r\n" + std::string(11, 'x'));
  terminal.column = 5;
  console.resyncAfterCommand();
  EXPECT_EQ(console.lineCount(), 5);
  terminal.column.reset();
  console.resyncAfterCommand();
  EXPECT_EQ(console.lineCount(), 5);  // no answer: unchanged
}

TEST(Console, LongTextWrapsOnTheScreenButNotInAFile) {
  // On the screen the count is what stands on the cursor's line: a text
  // that fills whole screen lines leaves the cursor on the last, full one.
  static const struct {
    int already;
    std::size_t length;
    int onScreen;
    int inFile;
  } cases[] = {
      {0, 83, 3, 83},      {0, 80, 80, 80},       {0, 81, 1, 81},     {0, 159, 79, 159},
      {0, 160, 80, 160},   {0, 161, 1, 161},      {0, 240, 80, 240},  {0, 250, 10, 250},
      {0, 1000, 40, 1000}, {5, 200, 40, 200},  // too long for the rest: a line break first
  };
  for (const auto& c : cases) {
    for (bool screen : {true, false}) {
      FakeTerminal terminal;
      terminal.stdoutConsole = screen;
      Console console(terminal);
      console.print(std::string(c.already, 'a'));
      console.print(std::string(c.length, 'x'));
      EXPECT_EQ(console.lineCount(), screen ? c.onScreen : c.inFile)
          << c.already << " + " << c.length << (screen ? " on the screen" : " in a file");
    }
  }
}

// At a terminal a C1 control in a text (a name) is shown as '?';
// redirected, every byte stays. Either way a text is as long as its
// characters, and the fit rule counts them: 60 characters and 20 umlauts
// fit on a line, in a file as on the screen.
TEST(Console, C1ControlsShowAsQuestionMarksAtATerminalAndCharactersCountEverywhere) {
  const std::string name = "a\xC2\x9B" "b\x9B" "c\xC3\x9F\xE2\x82\xAC.jpg";  // CSI as U+009B and as a byte
  std::string umlauts;
  for (int i = 0; i < 20; ++i) umlauts += "\xC3\xA4";
  for (bool screen : {true, false}) {
    FakeTerminal terminal;
    terminal.stdoutConsole = screen;
    Console console(terminal);
    console.print(name);
    EXPECT_EQ(terminal.out, screen ? "a?b?c\xC3\x9F\xE2\x82\xAC.jpg" : name) << screen;
    EXPECT_EQ(console.lineCount(), 11) << screen;
    console.print(std::string(49, 'a'));
    terminal.out.clear();
    console.print(umlauts);
    EXPECT_EQ(terminal.out, umlauts) << screen;
    console.print("x");
    EXPECT_EQ(terminal.out, umlauts + "\r\nx") << screen;
  }
}

}  // namespace
}  // namespace tw
