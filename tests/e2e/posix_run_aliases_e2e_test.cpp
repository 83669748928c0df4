// Whole classic runs in this process, started as the program starts them,
// while another program adds or removes a file of the folder right after a
// command of the run (the seam: a runner that acts once the real command
// has ended). Generated short names are numbered in DIR order, so a file
// that comes or goes before "urlaub~1.jpg" would move every short name
// after it onto its neighbour, were they numbered afresh: the run fixes
// them as its start saw the folder, for the interpreter's DIR, COPY and REN
// and for its own look-ups, and opens a file only when its long name is the
// one its listing line gave.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "dos/dos_view.h"
#include "e2e.h"
#include "fakes.h"
#include "platform/command_runner.h"
#include "platform/folder.h"
#include "platform/run_index.h"
#include "platform/start_names.h"
#include "run/run_sequence.h"
#include "texts.h"

namespace tw {
namespace {

using namespace tw::testing;

// The real runner, and after each command what another program does then.
class ActingRunner : public CommandRunner {
 public:
  ActingRunner(Console& console, RunIndex* index, std::function<void(std::string_view)> after)
      : CommandRunner(console), real_(makeCommandRunner(console, index)), after_(std::move(after)) {}
  CommandEnd lastEnd() const override { return real_->lastEnd(); }

 protected:
  FileError startAndWait(std::string_view commandText) override {
    const FileError error = real_->run(commandText);
    after_(commandText);
    return error;
  }

 private:
  std::unique_ptr<CommandRunner> real_;
  std::function<void(std::string_view)> after_;
};

// A run in `dir` wired as main wires it: with the bundled interpreter
// (beside this test, as beside the program) the names are read and watched
// at the start and the run's aliases fixed in the run index; `comspec`
// names any other interpreter instead; right after the first DIR,
// `afterFirstDir` plays the other program. What it printed.
std::string runHere(const fs::path& dir, const std::function<void()>& afterFirstDir,
                    const std::string& comspec = "") {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  if (comspec.empty())
    unsetenv("COMSPEC");
  else
    setenv("COMSPEC", comspec.c_str(), 1);
  FakeTerminal terminal;
  {
    Console console(terminal);
    const Result<dos::DosView> here = dos::DosView::openCurrent();
    std::unique_ptr<StartNames> start = bundledInterpreterRuns() ? StartNames::begin(here.value) : nullptr;
    std::unique_ptr<RunIndex> index = RunIndex::create(here.value, start.get());
    if (start != nullptr) start->finishBeside(index.get());
    ActingRunner commands(console, index.get(), [&](std::string_view command) {
      if (command == "dir *.jpg >tw-gif.txt") afterFirstDir();
    });
    const std::unique_ptr<RunFolder> folder = makeFolder(index.get(), std::move(start));
    Platform platform{console, commands, *folder, *folder};
    runProgram(platform);
  }
  unsetenv("COMSPEC");
  fs::current_path(before);
  return terminal.out;
}

const std::string kMislabelled = "GIF   Dateityp falsch ausgezeichnet!";

// How the run meets another program: the bundled interpreter, whose
// aliases the run fixes (its freeze takes the names kept by the watch, or,
// with many names changed at once, reads the folder again), or another
// interpreter, whose own aliases the program can only hold its listing's
// long names against.
struct Way {
  const char* name;
  std::string comspec;
  bool manyChanges;  // the other program also adds more names than the watch takes in
};
const Way kWays[] = {{"bundled interpreter", "", false},
                     {"bundled interpreter, folder read again", "", true},
                     {"another interpreter", TYPWACHT_CMD_BIN, false}};

void addMany(const TempFolder& folder) {
  for (std::size_t i = 0; i <= StartNames::kMostChanges; ++i) folder.write("z" + std::to_string(i) + ".txt", "z");
}

// A picture added right after the first DIR, before every other one in
// DIR order: not one report line is about its neighbour, in 40 runs. With
// the run's aliases the run is the run of a folder nobody changed, for the
// JPEG pictures the first DIR lists and for the GIF pictures the third one
// lists, after the change; with another interpreter nothing is done for a
// line whose short name went to another file.
TEST(RunAliases, APictureAddedAfterTheFirstDirMovesNoShortNameOntoItsNeighbour) {
  static const struct {
    const char* extension;
    std::string mislabelled, correct;  // the content of the odd pictures, and of the even ones
    const char* reported;
  } kinds[] = {{"jpg", gifBytes(), jfifBytes(), "GIF   Dateityp falsch ausgezeichnet!"},
               {"gif", jfifBytes(), gifBytes(), "JPG   Dateityp falsch ausgezeichnet!"}};
  for (const auto& kind : kinds) {
    const std::string extension = kind.extension;
    const auto nameOf = [&](int i, const std::string& ext) {
      return "urlaubsbild_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "." + ext;
    };
    const auto fill = [&](const TempFolder& folder) {
      for (int i = 1; i <= 12; ++i)
        folder.write(nameOf(i, extension), (i % 2 == 1 ? kind.mislabelled : kind.correct) + std::to_string(i));
    };
    for (const Way& way : kWays) {
      SCOPED_TRACE(std::string(way.name) + ", " + extension);
      // The run of a folder nobody changes that is, from the start, what the
      // DIR that lists the pictures sees: the third lists the GIF ones after
      // the change, the new picture with them.
      TempFolder untouched;
      fill(untouched);
      if (extension == "gif") untouched.write(nameOf(0, extension), kind.correct + "0");
      const std::string alone = runHere(untouched.path(), [] {}, way.comspec);
      ASSERT_NE(alone.find("6 Dateien korrigiert"), std::string::npos) << alone;
      for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempFolder folder;
        fill(folder);
        const std::string out = runHere(
            folder.path(),
            [&] {
              folder.write(nameOf(0, extension), kind.correct + "0");
              if (way.manyChanges) addMany(folder);
            },
            way.comspec);
        // Every line reports a mislabelled picture under its own name.
        for (int i = 2; i <= 12; i += 2) {
          EXPECT_EQ(out.find(nameOf(i, extension) + "  " + kind.reported), std::string::npos) << out;
          EXPECT_EQ(folder.read(nameOf(i, extension)), kind.correct + std::to_string(i));
        }
        EXPECT_EQ(folder.read(nameOf(0, extension)), kind.correct + "0");
        if (way.comspec.empty()) {
          EXPECT_EQ(out, alone);
          const std::string renamed = extension == "jpg" ? "gif" : "jpg";
          for (int i = 1; i <= 12; i += 2)
            EXPECT_EQ(folder.read(nameOf(i, renamed)), kind.mislabelled + std::to_string(i));
        }
        if (HasFailure()) return;
      }
    }
  }
}

// A file removed right after the first DIR: no file the listing did not
// name is deleted (here an empty one whose name is no picture's, but whose
// short name the listed picture would have taken), in 40 runs; the listed
// picture is still the one checked and renamed.
TEST(RunAliases, AFileRemovedAfterTheFirstDirLeavesEveryUnlistedFileAlone) {
  const auto fill = [](const TempFolder& folder) {
    folder.write("urlaubsbild_1.jpg", jfifBytes());
    folder.write("urlaubsbild_2.jpg", gifBytes());
    folder.write("urlaubsbild_2.jpg_original", "");
  };
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    for (int run = 0; run < 40; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      TempFolder folder;
      fill(folder);
      const std::string out = runHere(
          folder.path(),
          [&] {
            fs::remove(folder / "urlaubsbild_1.jpg");
            if (way.manyChanges) addMany(folder);
          },
          way.comspec);
      EXPECT_TRUE(folder.exists("urlaubsbild_2.jpg_original")) << out;
      EXPECT_EQ(out.find("urlaubsbild_2.jpg_or"), std::string::npos) << out;
      if (way.comspec.empty()) {
        EXPECT_NE(out.find("urlaubsbild_2.jpg   " + kMislabelled), std::string::npos) << out;
        EXPECT_EQ(folder.read("urlaubsbild_2.gif"), gifBytes());
      }
      for (const std::string& name : folder.names())
        EXPECT_TRUE(name.starts_with("urlaubsbild_2.") || name.starts_with("z")) << name;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tw
