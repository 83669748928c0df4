// Whole classic runs over listings long enough that the pictures are looked
// at ahead on other threads, in this process with the real folder and the
// real interpreter: each must come out byte for byte as the same run by a
// folder that offers no looks, which the loop probes alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "e2e.h"
#include "fakes.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "check/listing_check.h"
#include "run/run_sequence.h"
#include "texts.h"

namespace tw {
namespace {

using namespace tw::testing;

// The real folder, with or without its looks; counts the probe's opens.
class ProbedFolder : public ForwardingFolder {
 public:
  ProbedFolder(std::unique_ptr<Folder> real, bool looks) : ForwardingFolder(std::move(real)), looks_(looks) {}
  int opens = 0;

  PictureLooks* looks() override { return looks_ ? ForwardingFolder::looks() : nullptr; }

 protected:
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode) override {
    ++opens;
    return ForwardingFolder::doOpen(name, mode);
  }

 private:
  const bool looks_;
};

// The real interpreter (COMSPEC); the join's result can be replaced by a
// listing of the test's own, and after a rename the test may act.
class TestRunner : public CommandRunner {
 public:
  explicit TestRunner(Console& console) : CommandRunner(console), real_(makeCommandRunner(console)) {}
  std::string listing;                              // the combined listing, when not empty
  std::function<void(std::string_view)> afterRename;

 protected:
  FileError startAndWait(std::string_view commandText) override {
    const FileError error = real_->run(commandText);
    if (commandText.starts_with("copy ") && !listing.empty()) {
      // A new file under the name, as a join writes one.
      { std::ofstream("typwacht.new", std::ios::binary) << listing; }
      std::rename("typwacht.new", "typwacht.qua");
    }
    if (commandText.starts_with("ren ") && afterRename) afterRename(commandText);
    return error;
  }

 private:
  std::unique_ptr<CommandRunner> real_;
};

struct RunResult {
  std::string out;
  std::string folder;  // every entry with its kind and content, in order of names
  int opens = 0;
};

// Every entry with its kind and content, in order of names.
std::string stateOf(const TempFolder& folder) {
  std::string state;
  for (const std::string& name : folder.names()) {
    const fs::path path = folder / name;
    state += name;
    if (fs::is_symlink(path))
      state += " -> " + fs::read_symlink(path).string();
    else if (fs::is_directory(path))
      state += " (folder)";
    else if (!fs::is_regular_file(path))
      state += " (other)";
    else if (name == "typwacht.qua")
      ;  // the listing names the temporary folder and the free bytes of the moment
    else
      state += ((fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none ? " ro: " : ": ") +
               folder.read(name);
    state += '\n';
  }
  return state;
}

// A run of the whole program in a folder `fill` makes; with or without
// looks ahead.
RunResult runIn(const std::function<void(const TempFolder&, TestRunner&)>& fill, bool looks) {
  TempFolder folder;
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  FakeTerminal terminal;
  RunResult run;
  {
    Console console(terminal);
    TestRunner commands(console);
    fill(folder, commands);
    ProbedFolder files(makeFolder(), looks);
    Platform platform{console, commands, files};
    runProgram(platform);
    run.opens = files.opens;
  }
  fs::current_path(before);
  run.out = terminal.out;
  run.folder = stateOf(folder);
  return run;
}

// More correctly labelled GIFs than the loop probes alone before it looks
// ahead; DIR lists the gif pictures first, so every jpg and jpeg picture of
// a test comes after them.
constexpr int kFillers = 1000;

void fillers(const TempFolder& folder) {
  for (int i = 0; i < kFillers; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "bild%04d.gif", i);
    folder.write(name, gifBytes() + name);
  }
}

// A listing line as DIR writes it.
std::string line(const std::string& base, const std::string& ext, const std::string& longName) {
  char text[128];
  std::snprintf(text, sizeof text, "%-8s %-3s            13  22.12.26  11:37 %s\r\n", base.c_str(), ext.c_str(),
                longName.c_str());
  return text;
}

// The lines of the fillers.
std::string fillerLines() {
  std::string listing;
  for (int i = 0; i < kFillers; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "bild%04d", i);
    listing += line(name, "GIF", std::string(name) + ".gif");
  }
  return listing;
}

// A picture of every kind the run knows, each with its fate.
void everyKind(const TempFolder& folder) {
  fillers(folder);
  folder.write("urlaub am meer mit allen.jpg", jfifBytes() + "1");  // spaces, long
  folder.write("sommerurlaub-am-strand-1.jpg", jfifBytes() + "2");  // aliases ~1 ~2 ~3
  folder.write("sommerurlaub-am-strand-2.jpg", gifBytes() + "3");
  folder.write("sommerurlaub-am-strand-3.jpeg", jfifBytes() + "4");
  folder.write("grüße aus köln.jpg", jfifBytes() + "5");  // UTF-8
  folder.write("bücher.jpg", gifBytes() + "6");
  folder.write("Zwilling.jpg", jfifBytes() + "7");  // case twins
  folder.write("zwilling.JPG", gifBytes() + "8");
  folder.write("zwilling.jpeg", gifBytes() + "8b");
  folder.write("nurlesen.jpg", jfifBytes() + "9");  // read-only
  folder.write("gesperrt.jpg", gifBytes() + "10");
  makeReadOnly(folder / "nurlesen.jpg");
  makeReadOnly(folder / "gesperrt.jpg");
  fs::create_symlink("bild0001.gif", folder / "verweis.jpg");  // links
  folder.write("ziel.jpeg", jfifBytes() + "11");
  fs::create_symlink("ziel.jpeg", folder / "auch-ziel.jpg");
  ASSERT_EQ(mkfifo((folder / "rohr.jpg").c_str(), 0644), 0);
  folder.write("leer.jpg", "");  // empty
  folder.write("leer2.jpeg", "");
  folder.write("notiz.jpg", "Einkaufsliste");  // "???"
  folder.write("kurz.jpeg", "GI");
  folder.write("scan.jpeg", gifBytes() + "12");
  folder.write("schon.jpg", gifBytes() + "13");  // its new name is taken
  folder.write("SCHON.gif", gifBytes() + "14");
  folder.write("bild0002.jpg", jfifBytes() + "15");
}

TEST(LookAhead, ARunWithLooksIsTheRunWithout) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  static const struct {
    const char* name;
    void (*fill)(const TempFolder&, TestRunner&);
    bool stops;
  } cases[] = {
      {"every kind of picture", [](const TempFolder& folder, TestRunner&) { everyKind(folder); }, false},
      // A folder under a picture's name stops the run where the probe meets it.
      {"a folder named as a picture",
       [](const TempFolder& folder, TestRunner&) {
         everyKind(folder);
         fs::create_directory(folder / "ordner.jpeg");
       },
       true},
      // The loop has read the line too long ahead, but stops only after
      // the entries before it, one of them renamed.
      {"a line too long after the looks",
       [](const TempFolder& folder, TestRunner& commands) {
         fillers(folder);
         folder.write("foto.jpg", gifBytes());
         commands.listing = fillerLines() + line("FOTO", "JPG", "foto.jpg") + std::string(40000, 'x') + "\r\n" +
                            line("BILD0001", "GIF", "bild0001.gif");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult alone = runIn(c.fill, false);
    const RunResult looked = runIn(c.fill, true);
    EXPECT_EQ(looked.out, alone.out);
    EXPECT_EQ(looked.folder, alone.folder);
    EXPECT_EQ(looked.out.find(kStopTail) != std::string::npos, c.stops) << looked.out;
    // The looks did stand in for most probes.
    EXPECT_LT(looked.opens, alone.opens / 2) << alone.opens;
  }
  const RunResult run = runIn([](const TempFolder& folder, TestRunner&) { everyKind(folder); }, true);
  EXPECT_TRUE(run.out.ends_with("1022 Dateien (GIFs: 1009, JPGs: 9), davon wurden 10 Dateien korrigiert.\r\n")) << run.out;
}

// What an entry's handling does to the folder is seen by every later entry,
// also when a look at it was taken before: the loop waits until the looks
// queued are done each time it reads ahead, so the looks of the entries
// right after a rename surely come before it.
TEST(LookAhead, ALookTakenBeforeARenameIsNotUsed) {
  ASSERT_EQ(setenv("COMSPEC", TYPWACHT_CMD_BIN, 1), 0);
  // foto.jpg is renamed to foto.gif; its short name, listed again, then
  // names no file (the probe creates it empty and deletes it), and the
  // rename takes c.jpeg away as well (an interpreter may do anything).
  const std::string listing = fillerLines() + line("FOTO", "JPG", "foto.jpg") + line("FOTO", "JPG", "foto.gif") + line("C", "JPE", "c.jpeg") +
             line("BILD0003", "GIF", "bild0003.gif");
  const auto fill = [&](const TempFolder& folder, TestRunner& commands) {
    fillers(folder);
    folder.write("foto.jpg", gifBytes() + "foto");
    folder.write("c.jpeg", jfifBytes() + "c");
    commands.listing = listing;
    commands.afterRename = [](std::string_view command) {
      if (command.starts_with("ren foto.jpg ")) fs::remove("c.jpeg");
    };
  };
  const RunResult alone = runIn(fill, false);
  lookBeforeActingForTesting(true);
  const RunResult looked = runIn(fill, true);
  lookBeforeActingForTesting(false);
  EXPECT_EQ(alone.out, kBanner + kProgress + "foto.jpg            GIF   Dateityp falsch ausgezeichnet!\r\n" +
                           std::to_string(kFillers + 4) + " Dateien (GIFs: " + std::to_string(kFillers + 2) +
                           "), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(looked.out, alone.out);
  EXPECT_EQ(looked.folder, alone.folder);
  EXPECT_LT(looked.opens, alone.opens / 2) << alone.opens;
}

}  // namespace
}  // namespace tw
