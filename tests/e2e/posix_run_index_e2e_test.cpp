// The built typwacht-cmd with a run index handed to it as typwacht hands it
// over: the test plays the program's side (makes the index, reads the
// folder's names into it, notes the examined file) and plays another
// program that changes the folder meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command/commands.h"
#include "e2e.h"
#include "os/examined.h"
#include "platform/run_index.h"

namespace tw {
namespace {

using namespace tw::testing;

FileId idOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The DOS view of a test folder.
dos::DosView viewOf(const TempFolder& folder) {
  return dos::DosView(os::Fd(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// The program's side of the index for `folder` (or, given `madeFor`, the
// index of that folder, used in `folder`); the interpreter gets a copy of
// its descriptor that stays open across exec.
class ProgramSide {
 public:
  explicit ProgramSide(const TempFolder& folder, const TempFolder* madeFor = nullptr)
      : folder_(folder), index_(RunIndex::create(viewOf(madeFor != nullptr ? *madeFor : folder))) {
    if (index_) inherited_ = fcntl(index_->descriptor(), F_DUPFD, 10);
  }
  ~ProgramSide() {
    if (inherited_ >= 0) close(inherited_);
  }
  ProgramSide(const ProgramSide&) = delete;
  ProgramSide& operator=(const ProgramSide&) = delete;

  bool ready() const { return index_ != nullptr && inherited_ >= 0; }
  RunIndex& index() { return *index_; }
  std::string announcement() const { return std::to_string(inherited_); }

  // As the program does before its rename command: `source` is the first
  // name of the command, `name` the examined file's name on disk.
  void examined(const std::string& source, const std::string& name) {
    index_->setExamined(source, ExaminedName{name, idOf(folder_ / name)});
  }

  Outcome command(const std::string& text, const std::string& announced) const {
    return runIn(folder_.path(), {TYPWACHT_CMD_BIN, "/C", text}, environmentWith({{"TYPWACHT_RUN", announced}}));
  }
  Outcome command(const std::string& text) const { return command(text, announcement()); }

 private:
  const TempFolder& folder_;
  std::unique_ptr<RunIndex> index_;
  int inherited_ = -1;
};

Outcome alone(const TempFolder& folder, const std::string& text) {
  return runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", text}, environmentWith({{"TYPWACHT_RUN", ""}}));
}

const std::string kRefused = "Doppelter Dateiname oder Datei nicht gefunden\r\n";

// Through the index as alone: a new name the folder holds in another
// letter case is refused, and nothing changes.
TEST(RunIndexRen, RefusesANameTakenInAnotherCase) {
  for (const bool withIndex : {true, false}) {
    TempFolder folder;
    folder.write("a.jpg", "A");
    folder.write("A.GIF", "B");
    ProgramSide program(folder);
    ASSERT_TRUE(program.ready());
    const Outcome run = withIndex ? program.command("ren a.jpg a.gif") : alone(folder, "ren a.jpg a.gif");
    EXPECT_EQ(run.status, 1) << withIndex;
    EXPECT_EQ(run.out, kRefused) << withIndex;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"A.GIF", "a.jpg"})) << withIndex;
  }
}

// The names a rename gives are added, so that a later rename to the same
// name in another case is refused too, without the folder being read.
TEST(RunIndexRen, NamesTheRunGivesAreKnown) {
  TempFolder folder;
  folder.write("a.jpg", "A");
  folder.write("A.JPEG", "B");
  ProgramSide program(folder);
  ASSERT_TRUE(program.ready());
  EXPECT_FALSE(program.index().mayBeTaken("a.gif"));
  EXPECT_EQ(program.command("ren a.jpg a.gif >nul").status, 0);
  EXPECT_TRUE(program.index().mayBeTaken("A.GIF"));
  const Outcome run = program.command("ren A.JPEG A.GIF");
  EXPECT_EQ(run.out, kRefused);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"A.JPEG", "a.gif"}));
}

// What the index can miss: a name another program creates in another
// letter case after the names were read. The rename then gives a name that
// differs from it only in case; an exact name is still never replaced.
TEST(RunIndexRen, ANameCreatedMeanwhileInAnotherCaseIsMissedButNeverReplaced) {
  TempFolder folder;
  folder.write("b.jpg", "mine");
  folder.write("c.jpg", "mine too");
  ProgramSide program(folder);
  ASSERT_TRUE(program.ready());
  folder.write("B.GIF", "theirs");
  folder.write("c.gif", "theirs too");
  EXPECT_EQ(program.command("ren b.jpg b.gif").status, 0);
  EXPECT_EQ(program.command("ren c.jpg c.gif").out, kRefused);
  EXPECT_EQ(folder.read("B.GIF"), "theirs");
  EXPECT_EQ(folder.read("b.gif"), "mine");
  EXPECT_EQ(folder.read("c.gif"), "theirs too");
  EXPECT_EQ(folder.read("c.jpg"), "mine too");
}

// The examined file is found by its name on disk when the command names it
// in small letters (as the program writes every rename command), without
// the folder being read.
TEST(RunIndexRen, FindsTheExaminedFileInAnotherCase) {
  TempFolder folder;
  folder.write("DSC00002.JPG", "G");
  folder.write("Urlaub-am-Meer.jpg", "U");
  ProgramSide program(folder);
  ASSERT_TRUE(program.ready());
  program.examined("dsc00002.jpg", "DSC00002.JPG");
  EXPECT_EQ(program.command("ren dsc00002.jpg dsc00002.gif").status, 0);
  program.examined("urlaub-am-meer.jpg", "Urlaub-am-Meer.jpg");
  EXPECT_EQ(program.command("ren urlaub-am-meer.jpg urlaub-am-meer.gif").status, 0);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"dsc00002.gif", "urlaub-am-meer.gif"}));
}

// Between the program's look at the picture and its rename command lies a
// whole process start. Another program that puts a different file under
// the name in that window (the test does it after handing over the
// examined file) does not get its file renamed: REN compares it with the
// examined file.
TEST(RunIndexRen, RefusesAFilePutInTheExaminedFilesPlace) {
  static const struct {
    const char* what;
    const char* onDisk;
    const char* source;
  } cases[] = {
      {"named as written", "bild.jpg", "bild.jpg"},
      {"named in another case", "BILD.JPG", "bild.jpg"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.write(c.onDisk, "examined");
    ProgramSide program(folder);
    ASSERT_TRUE(program.ready());
    program.examined(c.source, c.onDisk);
    folder.write("download.part", "someone else's");
    ASSERT_EQ(rename((folder / "download.part").c_str(), (folder / c.onDisk).c_str()), 0);
    const Outcome run = program.command(std::string("ren ") + c.source + " bild.gif");
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, kRefused) << c.what;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{c.onDisk})) << c.what;
    EXPECT_EQ(folder.read(c.onDisk), "someone else's") << c.what;
  }
}

// REN in this process (the seams reach no other): the program's side has
// handed over the examined DSC.JPG and holds it. Where the file system
// cannot rename without replacing, another program renames its file over
// the name at each step of the rename: its file keeps the name and is never
// renamed; the examined file is renamed, or left under its name.
TEST(RunIndexRen, WithoutARenameThatCannotReplaceAnotherProgramsFileKeepsItsName) {
  for (const os::Step step : {os::Step::kMove, os::Step::kCheck, os::Step::kAct, os::Step::kPutBack}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempFolder folder;
    folder.write("DSC.JPG", "examined");
    ProgramSide program(folder);
    ASSERT_TRUE(program.ready());
    program.examined("dsc.jpg", "DSC.JPG");
    const os::Fd held{open((folder / "DSC.JPG").c_str(), O_RDONLY | O_CLOEXEC)};
    const dos::DosView view = viewOf(folder);
    bool arrived = false;
    os::setNoReplaceRefusedForTesting(true);
    os::setBetweenStepsForTesting([&](os::Step at, std::string_view) {
      if (at != step || arrived) return;
      arrived = true;
      folder.write("download.part", "theirs");
      ASSERT_EQ(rename((folder / "download.part").c_str(), (folder / "DSC.JPG").c_str()), 0);
    });
    command::Output out;
    const std::string_view args[] = {"dsc.jpg", "dsc.gif"};
    const bool renamed = command::runRen(view, &program.index(), args, out);
    os::setBetweenStepsForTesting(nullptr);
    os::setNoReplaceRefusedForTesting(false);
    std::vector<std::string> names = folder.names();
    if (arrived) {
      EXPECT_EQ(folder.read("DSC.JPG"), "theirs");
      std::erase(names, "DSC.JPG");
    }
    EXPECT_EQ(renamed, folder.exists("dsc.gif"));
    if (renamed) {
      EXPECT_EQ(folder.read("dsc.gif"), "examined");
      std::erase(names, "dsc.gif");
    }
    // The examined file is gone only where their rename replaced it.
    if (!arrived) {
      EXPECT_TRUE(renamed);
    }
    EXPECT_TRUE(names.empty()) << names.front();
  }
}

// A REN whose new name equals the old one ignoring case changes nothing
// and does not even look: a missing file is no error then.
TEST(RunIndexRen, ANewNameEqualToTheOldOneReadsNothing) {
  TempFolder folder;
  ProgramSide program(folder);
  ASSERT_TRUE(program.ready());
  for (const char* text : {"ren fehlt.jpg fehlt.jpg", "ren fehlt.jpg FEHLT.JPG", "ren fehlt.jpg *.???"}) {
    const Outcome run = program.command(text);
    EXPECT_EQ(run.status, 0) << text;
    EXPECT_EQ(run.out, "") << text;
  }
  EXPECT_TRUE(folder.names().empty());
}

// The announcement is outside input for typwacht-cmd: anything but the
// descriptor of an index of this very folder is ignored, and REN works as
// alone (here: it reads the folder and sees the name created meanwhile).
TEST(RunIndexRen, AnythingButAnIndexOfThisFolderIsIgnored) {
  TempFolder folder;
  TempFolder elsewhere;
  folder.write("b.jpg", "mine");
  ProgramSide foreign(folder, &elsewhere);
  ASSERT_TRUE(foreign.ready());
  // A regular file and a pipe under inherited descriptors.
  folder.write("x.bin", std::string(4096, 'T'));
  const int plainFile = open((folder / "x.bin").c_str(), O_RDWR);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string announcements[] = {
      foreign.announcement(),
      std::to_string(plainFile),
      std::to_string(pipeFds[0]),
      "1",
      "0",
      "-3",
      "+4",
      "4 ",
      "99999",
      "12345678901234567890",
      "abc",
      "",
  };
  folder.write("B.GIF", "theirs");
  for (const std::string& announced : announcements) {
    const Outcome run = foreign.command("ren b.jpg b.gif", announced);
    EXPECT_EQ(run.out, kRefused) << "[" << announced << "]";
    EXPECT_EQ(folder.read("b.jpg"), "mine") << "[" << announced << "]";
  }
  close(plainFile);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// The console note: the interpreter marks whether it wrote to standard
// output; without an index nobody marks it.
TEST(RunIndexNote, SaysWhetherTheCommandWroteToStandardOutput) {
  static const struct {
    const char* text;
    ConsoleNote note;
  } cases[] = {
      {"dir *.jpg", ConsoleNote::kWrote},
      {"dir *.jpg >liste.txt", ConsoleNote::kSilent},
      {"dir *.gif >nul", ConsoleNote::kSilent},
      {"ren a.jpg a.gif >nul", ConsoleNote::kSilent},
      {"ren fehlt.jpg neu.jpg", ConsoleNote::kWrote},
      {"del a.jpg", ConsoleNote::kWrote},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    folder.write("a.jpg", "a");
    ProgramSide program(folder);
    ASSERT_TRUE(program.ready());
    program.index().clearNote();
    program.command(c.text);
    EXPECT_EQ(program.index().note(), c.note) << c.text;
  }
}

}  // namespace
}  // namespace tw
