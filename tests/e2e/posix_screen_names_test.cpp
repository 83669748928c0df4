// Names at a terminal: what the screen gets of a name with C1 controls or
// UTF-8 characters in it, from typwacht's report lines and from
// typwacht-cmd's DIR at a shell prompt, beside what the same run writes
// into a file. The test plays the terminal of a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e.h"
#include "platform/screen_text.h"
#include "pty_session.h"
#include "texts.h"

namespace tw {
namespace {

using namespace tw::testing;
using std::chrono::milliseconds;

const std::string kMislabelled = "GIF   Dateityp falsch ausgezeichnet!";

// `argv` run in `folder` on a new pseudo-terminal, whose output processing
// is off, so that the screen holds the bytes as the program wrote them.
class PtyProgram : public PtySession {
 public:
  PtyProgram(const fs::path& folder, std::vector<std::string> argv)
      : PtySession(
            [&](int) {
              termios settings{};
              tcgetattr(1, &settings);
              settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
              tcsetattr(1, TCSANOW, &settings);
              std::vector<char*> args;
              for (auto& a : argv) args.push_back(a.data());
              args.push_back(nullptr);
              unsetenv("COMSPEC");
              if (chdir(folder.c_str()) == 0) execv(args[0], args.data());
              _exit(127);
            },
            /*killGroup=*/false) {
    // Answers the start's cursor query: the cursor at the start of a line.
    answer = [](std::string_view) { return std::string("\x1b[1;1R"); };
  }

  // The screen once the program has ended, without cursor queries.
  std::string finish() {
    pumpUntil([this] { return masterClosed_; }, milliseconds(20'000));
    waitpid(pid_, nullptr, 0);
    ended_ = true;
    std::string shown = screen;
    for (std::size_t at; (at = shown.find(kCursorQuery)) != std::string::npos;) shown.erase(at, kCursorQuery.size());
    return shown;
  }
};

// C1 controls (here CSI, which would start a terminal command) show as '?'
// in the report line, whether a UTF-8 character or a single byte; the name
// column holds 20 characters, whatever their bytes. Redirected, the same
// run writes the bytes as they are, in the same column of 20 characters:
// a name whose 20th character is an umlaut is cut after it, never inside.
TEST(ScreenNames, ReportLinesShowC1ControlsAsQuestionMarksAndPadByCharacters) {
  const std::string csiCharacter = "a\xC2\x9B" "6n.jpg";
  const std::string csiByte = "b\x9B" "6n.jpg";
  const std::string sharpS = "stra\xC3\x9F" "e.jpg";
  const auto fill = [](const TempFolder& folder, const std::vector<std::string>& names) {
    for (const auto& name : names) folder.write(name, gifBytes());
  };
  TempFolder atTerminal;
  fill(atTerminal, {csiCharacter, csiByte, sharpS});
  PtyProgram run(atTerminal.path(), {TYPWACHT_BIN});
  ASSERT_TRUE(run.started());
  const std::string screen = run.finish();
  EXPECT_NE(screen.find("a?6n.jpg            " + kMislabelled), std::string::npos) << screen;
  EXPECT_NE(screen.find("b?6n.jpg            " + kMislabelled), std::string::npos) << screen;
  EXPECT_NE(screen.find("stra\xC3\x9F" "e.jpg          " + kMislabelled), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x9B'), std::string::npos) << screen;

  const std::string cutAtUmlaut = "abcdefghijklmnopqrs\xC3\xA4xyz.jpg";
  TempFolder redirected;
  fill(redirected, {csiCharacter, csiByte, sharpS, cutAtUmlaut});
  const Outcome file = runTypwacht(redirected.path());
  EXPECT_NE(file.out.find("\n" + csiCharacter + "            " + kMislabelled), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("\n" + csiByte + "            " + kMislabelled), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("\n" + sharpS + "          " + kMislabelled), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("\nabcdefghijklmnopqrs\xC3\xA4" + kMislabelled), std::string::npos) << file.out;
}

// DIR typed at a shell prompt shows a C1 control of a name as '?', in the
// short name and in the long one; into a file it writes the name's bytes.
TEST(ScreenNames, DirAtAShellPromptShowsC1ControlsAsQuestionMarks) {
  TempFolder folder;
  folder.write("x\xC2\x9D" "y.jpg", "12345");
  folder.write("z\x90.jpg", "1");
  PtyProgram dir(folder.path(), {TYPWACHT_CMD_BIN, "/C", "dir *.jpg"});
  ASSERT_TRUE(dir.started());
  const std::string screen = dir.finish();
  EXPECT_NE(screen.find("\r\nX?Y "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" x?y.jpg\r\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" z?.jpg\r\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x9D'), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x90'), std::string::npos) << screen;

  const Outcome file = runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", "dir *.jpg"}, environmentWith({}));
  EXPECT_NE(file.out.find(" x\xC2\x9D" "y.jpg\r\n"), std::string::npos) << file.out;
  EXPECT_NE(file.out.find(" z\x90.jpg\r\n"), std::string::npos) << file.out;
}

// The part of the entry line of `longName` in `listing` before the long
// name; empty when there is none.
std::string beforeLongName(const std::string& listing, const std::string& longName) {
  const std::size_t at = listing.find(" " + longName + "\r\n");
  if (at == std::string::npos) return {};
  const std::size_t start = listing.rfind("\r\n", at);
  return start == std::string::npos ? std::string() : listing.substr(start + 2, at + 1 - (start + 2));
}

// DIR at a shell prompt pads the alias columns by characters, so that the
// size, date, time and long name of an alias with an umlaut stand where
// those of the other lines stand: the long name at column 45. Into a file
// it pads by bytes, as the run reads the listing.
TEST(ScreenNames, DirAtAShellPromptPadsTheAliasColumnsByCharacters) {
  TempFolder folder;
  const std::vector<std::string> names = {"stra\xC3\x9F" "e.jpg", "x.\xC3\xA4g", "\xC3\x84rger.gif", "plain.jpg"};
  for (const auto& name : names) folder.write(name, "12345");
  PtyProgram dir(folder.path(), {TYPWACHT_CMD_BIN, "/C", "dir"});
  ASSERT_TRUE(dir.started());
  const std::string screen = dir.finish();
  const Outcome file = runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", "dir"}, environmentWith({}));
  for (const auto& name : names) {
    const std::string shown = beforeLongName(screen, name);
    EXPECT_EQ(screenLength(shown), 44u) << name << ": " << shown;
    EXPECT_EQ(beforeLongName(file.out, name).size(), 44u) << name << "\n" << file.out;
  }
  EXPECT_EQ(beforeLongName(screen, names[0]).substr(0, 13), "STRA\xC3\x9F" "E   JPG") << screen;
  EXPECT_EQ(beforeLongName(file.out, names[0]).substr(0, 12), "STRA\xC3\x9F" "E  JPG") << file.out;
}

}  // namespace
}  // namespace tw
