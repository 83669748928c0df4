// The Windows build under Wine: which interpreter a run starts, how
// typwacht-cmd.exe reads its command line, and a picture another program
// holds without sharing.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

const std::string kStopTail = " in Zeile Keine Zeilennummer in Modul TYPWACHT an Adresse ";
const std::string kRenamed = kBanner + kProgress +
                             "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n"
                             "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n";

// The output up to the stop report, and its message.
bool stopsWith(const std::string& out, const std::string& before, const std::string& message) {
  const std::string head = before + "\r\n" + message + kStopTail;
  return out.rfind(head, 0) == 0 && out.size() == head.size() + 11;
}

// cmd.exe's DIR has a layout of its own, in which no picture would be found:
// a COMSPEC naming it, in any case and any folder, runs the bundled
// interpreter instead. The second one does not even exist. Windows drops
// dots and spaces at the end of a name, so the last three name it too.
TEST(Win32Run, AComspecNamingCmdExeRunsTheBundledInterpreter) {
  for (const char* comspec : {"C:\\windows\\system32\\cmd.exe", "Z:\\nirgends\\CMD.EXE", "c:/Windows/Cmd.Exe",
                              "C:\\windows\\system32\\cmd.exe.", "C:\\windows\\system32\\cmd.exe ",
                              "C:\\windows\\system32\\CMD.EXE. .."}) {
    TempFolder folder;
    folder.write("urlaub.jpg", gifBytes());
    const Outcome run = runTypwacht(folder.path(), comspec);
    EXPECT_EQ(run.out, kRenamed) << comspec;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"urlaub.gif"}) << comspec;
  }
}

// Any other COMSPEC is honoured: one that cannot be started stops the run.
TEST(Win32Run, AnyOtherAbsoluteComspecIsHonoured) {
  TempFolder folder;
  folder.write("urlaub.jpg", gifBytes());
  const Outcome run = runTypwacht(folder.path(), "Z:\\nirgends\\anderer.exe");
  EXPECT_TRUE(stopsWith(run.out, kBanner + "Pruefen der jpg", "Unzulässiger Funktionsaufruf")) << run.out;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"urlaub.jpg"});
}

// A COMSPEC that is no absolute path would start whatever the picture
// folder holds under that name; so would one relative to the current
// folder of a drive ("Z:fremd.exe"), the picture folder on its own drive.
TEST(Win32Run, ARelativeComspecIsNotRun) {
  const std::string drive = TempFolder().path().root_name().string();
  ASSERT_EQ(drive.size(), 2u) << drive;
  const std::string lowerDrive{static_cast<char>(std::tolower(static_cast<unsigned char>(drive[0]))), ':'};
  for (const std::string& comspec : {std::string("fremd.exe"), std::string("fremd"), std::string(".\\fremd.exe"),
                                    std::string("\\fremd.exe"), drive + "fremd.exe", lowerDrive + "fremd",
                                    drive + ".\\fremd.exe"}) {
    TempFolder folder;
    folder.write("urlaub.jpg", gifBytes());
    fs::copy_file(fs::path(TYPWACHT_CMD_BIN), folder / "fremd.exe");
    const Outcome run = runTypwacht(folder.path(), comspec);
    EXPECT_TRUE(stopsWith(run.out, kBanner + "Pruefen der jpg", "Unzulässiger Funktionsaufruf")) << comspec << "\n"
                                                                                                 << run.out;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fremd.exe", "urlaub.jpg"})) << comspec;
  }
}

// Windows tells how a program ended by its exit code: Ctrl-C ends one with
// STATUS_CONTROL_C_EXIT, a crash with the status of the fault, and
// TerminateProcess with whatever code it is given. An interpreter so ended
// may have left a cut listing that looks whole, or none: the run stops
// there, as an interruption for Ctrl-C, else with the failure report, and
// renames nothing more. An ordinary exit code, also a negative one, is no
// such end: the run goes on.
TEST(Win32Run, AnInterpreterEndedByACrashOrCtrlCStopsTheRun) {
  const std::string firstReport = "a.jpg               GIF   Dateityp falsch ausgezeichnet!\r\n";
  const std::string failure = "\r\nUnzul\xC3\xA4ssiger Funktionsaufruf" + kStopTail + "0007:0004\r\n";
  enum class Then { kFailure, kInterruption, kGoesOn };
  static const struct {
    const char* on;
    const char* code;
    const char* how;
    Then then;
    const char* before;  // the output before the stop
  } cases[] = {
      {"dir", "C0000005", "exit", Then::kFailure, "Pruefen der jpg"},  // access violation
      {"dir", "C00000FD", "terminate", Then::kFailure, "Pruefen der jpg"},  // stack overflow
      {"copy", "C0000409", "exit", Then::kFailure, "Pruefen der jpg, jpeg und gif"},  // fast fail
      {"ren", "C0000017", "terminate", Then::kFailure, ""},  // no memory
      {"ren", "E06D7363", "exit", Then::kFailure, ""},  // an exception of a program's own, not caught
      {"dir", "C000013A", "exit", Then::kInterruption, ""},
      {"copy", "C000013A", "terminate", Then::kInterruption, ""},
      {"ren", "C000013A", "exit", Then::kInterruption, ""},
      {"ren", "1", "after", Then::kGoesOn, ""},
      {"ren", "FF", "after", Then::kGoesOn, ""},
      {"dir", "FFFFFFFF", "after", Then::kGoesOn, ""},  // exit(-1)
      {"ren", "FFFFFFFE", "after", Then::kGoesOn, ""},
      {"ren", "DEADBEEF", "after", Then::kGoesOn, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.on) + " " + c.code + " " + c.how);
    TempFolder folder;
    folder.write("a.jpg", gifBytes());
    folder.write("b.gif", jfifBytes());
    const Outcome run = runIn(folder.path(), {TYPWACHT_BIN},
                              environmentWith({{"COMSPEC", TYPWACHT_ENDING_COMSPEC},
                                               {"TW_CMD", TYPWACHT_CMD_BIN},
                                               {"TW_ON", c.on},
                                               {"TW_EXIT", c.code},
                                               {"TW_HOW", c.how}}));
    EXPECT_EQ(run.status, 0);
    switch (c.then) {
      case Then::kFailure: {
        const std::string before = *c.before ? kBanner + c.before : kBanner + kProgress + firstReport;
        EXPECT_EQ(run.out, before + failure);
        break;
      }
      case Then::kInterruption:
        EXPECT_TRUE(run.out.ends_with("*Unterbrochen*")) << run.out;
        EXPECT_EQ(run.out.find("Dateien ("), std::string::npos) << run.out;
        break;
      case Then::kGoesOn:
        EXPECT_TRUE(run.out.ends_with("2 Dateien (GIFs: 1, JPGs: 1), davon wurden 2 Dateien korrigiert.\r\n"))
            << run.out;
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.gif", "b.jpg"}));
        break;
    }
    if (c.then != Then::kGoesOn) {
      EXPECT_EQ(folder.read("a.jpg"), gifBytes());
      EXPECT_EQ(folder.read("b.gif"), jfifBytes());
    }
  }
}

// Another program holds the picture open without sharing: a sharing
// conflict stops the run, and nothing is lost.
TEST(Win32Run, APictureHeldWithoutSharingStopsTheRunWithASharingConflict) {
  TempFolder folder;
  folder.write("urlaub.jpg", gifBytes());
  const HANDLE held = CreateFileW((folder / "urlaub.jpg").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Outcome run = runTypwacht(folder.path());
  CloseHandle(held);
  EXPECT_TRUE(stopsWith(run.out, kBanner + kProgress, "Zugriff nicht gestattet")) << run.out;
  EXPECT_TRUE(folder.exists("urlaub.jpg"));
  EXPECT_EQ(folder.read("urlaub.jpg"), gifBytes());
}

Outcome command(const TempFolder& folder, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {TYPWACHT_CMD_BIN};
  argv.insert(argv.end(), words.begin(), words.end());
  return runIn(folder.path(), argv, environmentWith({}));
}

// typwacht-cmd.exe reads its command text from the raw command line: the C
// runtime's splitting would take a quote away and rename ab.jpg.
TEST(Win32Interpreter, TakesTheCommandTextAsWritten) {
  TempFolder folder;
  folder.write("ab.jpg", "a");
  const Outcome quoted = command(folder, {"/C", "ren", "a\"b.jpg", "c.jpg"});
  EXPECT_EQ(quoted.status, 1);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"ab.jpg"});
  // Several spaces after "/C" and inside stay the interpreter's to split.
  EXPECT_EQ(command(folder, {"/c", " ren ", " ab.jpg  c.jpg"}).status, 0);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"c.jpg"});
  // Typed at a prompt, a command quoted as a whole works as with cmd.exe.
  const Outcome dir = command(folder, {"/C", "\"dir *.jpg\""});
  EXPECT_EQ(dir.status, 0) << dir.out;
  EXPECT_NE(dir.out.find(" c.jpg\r\n"), std::string::npos) << dir.out;
}

TEST(Win32Interpreter, WithoutSlashCItShowsHowToCallIt) {
  TempFolder folder;
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{}, {"dir"}, {"/Cdir"}}) {
    const Outcome run = command(folder, words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Aufruf: typwacht-cmd /C BEFEHL\r\n");
  }
}

}  // namespace
}  // namespace tw
