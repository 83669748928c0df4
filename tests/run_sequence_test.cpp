#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include "core/ascii_case.h"
#include "fakes.h"
#include "os/interrupt.h"
#include "core/failure.h"
#include "texts.h"

namespace tw {
namespace {

using testing::FakeCommandRunner;
using testing::FakeFolder;
using testing::FakeTerminal;

using testing::kBanner;
using testing::kProgress;

// A run over an in-memory folder whose interpreter writes the partial
// listings for DIR and `listing` as the combined listing for COPY.
struct Rig {
  FakeTerminal terminal;
  Console console{terminal};
  FakeCommandRunner commands{console};
  FakeFolder folder;
  Platform platform{console, commands, folder, folder};
  std::string listing;

  Rig() {
    commands.onRun = [this](std::string_view text) {
      if (text.starts_with("dir ")) folder.add(std::string(text.substr(text.rfind('>') + 1)), "");
      if (text.starts_with("copy ")) folder.add("typwacht.qua", listing);
    };
  }
  int run() { return runProgram(platform); }
};

std::string line(const std::string& shortName8, const std::string& ext3, const std::string& longName) {
  return shortName8 + " " + ext3 + "        12.345  22.12.26  11:37 " + longName + "\r\n";
}

TEST(RunSequence, EmptyListingsEndAtOnceWithZeroCounts) {
  for (std::string listing : {std::string(), std::string("\x1A") + line("A       ", "JPG", "a.jpg")}) {
    Rig rig;
    rig.listing = listing;
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(rig.terminal.out, kBanner + kProgress + "0 Dateien  in Ordnung.\r\n");
    EXPECT_FALSE(rig.folder.has("typwacht.qua"));
    EXPECT_EQ(rig.commands.commands.size(), 4u);
  }
}

TEST(RunSequence, StepsComeInTheirOrder) {
  Rig rig;
  rig.listing = "\r\n Verzeichnis von C:\\BILDER\r\n\r\n" + line("URLAUB  ", "JPG", "urlaub.jpg") +
                "         1 Datei(en)         13 Bytes\r\n";
  rig.folder.add("urlaub.jpg", "GIF89a....");
  rig.run();
  EXPECT_EQ(rig.commands.commands,
            (std::vector<std::string>{"dir *.jpg >tw-gif.txt", "dir *.jpeg >tw-jpeg.txt", "dir *.gif >tw-jpg.txt",
                                      "copy tw-gif.txt + tw-jpg.txt + tw-jpeg.txt typwacht.qua >nul",
                                      "ren urlaub.jpg urlaub.gif >nul"}));
  EXPECT_EQ(rig.terminal.out, kBanner + kProgress +
                                  "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n"
                                  "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  // The listing is opened after the collection, names are frozen before the
  // first picture is opened, and the listing is deleted last.
  auto at = [&](const std::string& op) {
    return std::find(rig.folder.log.begin(), rig.folder.log.end(), op) - rig.folder.log.begin();
  };
  // The last open of the listing is the reader's; the collection looks at
  // it before and after the join.
  const auto reader = rig.folder.log.rend() - std::find(rig.folder.log.rbegin(), rig.folder.log.rend(),
                                                        std::string("open typwacht.qua 2")) - 1;
  EXPECT_LT(at("remove tw-jpeg.txt"), reader);
  EXPECT_LT(reader, at("freeze"));
  EXPECT_LT(at("freeze"), at("open URLAUB.JPG 0"));
  EXPECT_EQ(rig.folder.log.back(), "remove typwacht.qua");
  EXPECT_LE(rig.folder.maxOpenFiles, 2);
  EXPECT_EQ(rig.folder.openFiles, 0);
}

TEST(RunSequence, ShortNamesKeepTheirFilesAfterARename) {
  // Renaming strandnacht.jpg hands its alias STRAND~1.JPG to strandtag.jpg
  // in a fresh table; the frozen one still takes STRAND~2.JPG to it.
  Rig rig;
  rig.listing = line("STRAND~1", "JPG", "strandnacht.jpg") + line("STRAND~2", "JPG", "strandtag.jpg");
  rig.folder.add("strandnacht.jpg", "GIF89a....");
  rig.folder.add("strandtag.jpg", "GIF89a....");
  auto collect = rig.commands.onRun;
  rig.commands.onRun = [&](std::string_view text) {
    collect(text);
    if (!text.starts_with("ren ")) return;
    const std::size_t from = text.find(' ') + 1, to = text.find(' ', from) + 1;
    const std::string oldName(text.substr(from, to - 1 - from));
    const std::string newName(text.substr(to, text.find(' ', to) - to));
    auto node = rig.folder.files.extract(oldName);
    ASSERT_FALSE(node.empty()) << oldName;
    node.key() = newName;
    rig.folder.files.insert(std::move(node));
  };
  rig.run();
  EXPECT_EQ(
      std::vector<std::string>(rig.commands.commands.begin() + 4, rig.commands.commands.end()),
      (std::vector<std::string>{"ren strandnacht.jpg strandnacht.gif >nul", "ren strandtag.jpg strandtag.gif >nul"}));
  EXPECT_TRUE(rig.folder.has("strandnacht.gif"));
  EXPECT_TRUE(rig.folder.has("strandtag.gif"));
  EXPECT_EQ(rig.terminal.out.substr(rig.terminal.out.rfind("\r\n", rig.terminal.out.size() - 3) + 2),
            "2 Dateien (GIFs: 2), davon wurden 2 Dateien korrigiert.\r\n");
}

TEST(RunSequence, AFailureInTheLoopKeepsTheListingAndPrintsNoSummary) {
  Rig rig;
  rig.listing = line("LEER    ", "GIF", "leer.gif") + line("B       ", "GIF", "b.gif");
  rig.folder.add("leer.gif", "", /*readOnly=*/true);
  rig.folder.add("b.gif", "GIF89a");
  EXPECT_EQ(rig.run(), 0);
  const std::string expected = kBanner + kProgress + "\r\nPfad-/Datei-Zugriffsfehler in Zeile ";
  EXPECT_EQ(rig.terminal.out.substr(0, expected.size()), expected);
  EXPECT_TRUE(rig.folder.has("typwacht.qua"));
  EXPECT_EQ(rig.folder.openFiles, 0);
  EXPECT_EQ(std::count(rig.folder.log.begin(), rig.folder.log.end(), "open B.GIF 0"), 0);
}

// A folder whose deletion of the combined listing brings a Ctrl-C with it.
class InterruptedAtTheEnd : public FakeFolder {
 protected:
  FileError doRemove(std::string_view name) override {
    if (equalsIgnoringCase(name, "typwacht.qua")) requestInterrupt();
    return FakeFolder::doRemove(name);
  }
};

// The deletion of the combined listing is the last step: a Ctrl-C that
// comes during it is still seen, after the summary line.
TEST(RunSequence, ACtrlCDuringTheLastStepIsNotDropped) {
  FakeTerminal terminal;
  Console console{terminal};
  FakeCommandRunner commands{console};
  InterruptedAtTheEnd folder;
  Platform platform{console, commands, folder, folder};
  commands.onRun = [&](std::string_view text) {
    if (text.starts_with("dir ")) folder.add(std::string(text.substr(text.rfind('>') + 1)), "");
    if (text.starts_with("copy ")) folder.add("typwacht.qua", "");
  };
  EXPECT_EQ(runProgram(platform), 0);
  EXPECT_EQ(terminal.out, kBanner + kProgress + "0 Dateien  in Ordnung.\r\n*Unterbrochen*");
  EXPECT_FALSE(folder.has("typwacht.qua"));
  EXPECT_FALSE(interruptRequested());
}

TEST(RunSequence, InterruptionBetweenStepsEndsWithTheMarkOnly) {
  Rig rig;
  rig.listing = line("A       ", "GIF", "a.gif") + line("B       ", "GIF", "b.gif");
  rig.folder.add("a.gif", "GIF89a");
  rig.folder.add("b.gif", "GIF89a");
  // Two presses while the join runs: one interruption, before the next step.
  auto collect = rig.commands.onRun;
  rig.commands.onRun = [&](std::string_view text) {
    collect(text);
    if (text.starts_with("copy ")) {
      requestInterrupt();
      requestInterrupt();
    }
  };
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.terminal.out, kBanner + "Pruefen der jpg, jpeg und gif*Unterbrochen*");
  EXPECT_FALSE(interruptRequested());
  EXPECT_TRUE(rig.folder.has("tw-gif.txt"));  // the deletions after the join did not run
}

}  // namespace
}  // namespace tw
