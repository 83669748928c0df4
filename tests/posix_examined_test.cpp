// The acts on examined files and the rename that never replaces, on real
// folders: what another program does at each step (opened on purpose by the
// seam between the steps) never costs its file, also where the file system
// cannot rename without replacing (the seam makes renameat2 answer EINVAL),
// and only the held file is ever renamed or deleted.
#include "os/examined.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e.h"
#include "os/name_steps.h"

namespace tw::os {
namespace {

using tw::testing::TempFolder;
namespace fs = std::filesystem;

using Contents = std::map<std::string, std::string>;

// The seams set for one test, taken away again at its end.
struct Seams {
  explicit Seams(bool refused) { setNoReplaceRefusedForTesting(refused); }
  ~Seams() {
    setNoReplaceRefusedForTesting(false);
    setBetweenStepsForTesting(nullptr);
  }
};

class ExaminedTest : public ::testing::TestWithParam<bool> {
 protected:
  bool fallback() const { return GetParam(); }

  InFolder in() const { return {folderFd_.fd()}; }

  // The file under `name` examined and held, as a probe holds it.
  Examined held(const std::string& name) const {
    Fd file{::open((folder_ / name).c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    EXPECT_EQ(fstat(file.fd(), &st), 0) << name;
    return Examined(FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                    std::move(file));
  }

  // Another program's finished file renamed over `name`, as a browser puts
  // a download in place.
  void renameOver(const std::string& name, const std::string& content) const {
    folder_.write("download.part", content);
    fs::rename(folder_ / "download.part", folder_ / name);
  }

  Contents contents() const {
    Contents all;
    for (const std::string& name : folder_.names()) all[name] = folder_.read(name);
    return all;
  }

  Seams seams_{fallback()};
  TempFolder folder_;
  Fd folderFd_{::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
};

INSTANTIATE_TEST_SUITE_P(NoReplace, ExaminedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "Known"; });

TEST_P(ExaminedTest, ARenameNeverReplacesAndRenamesOnlyTheHeldFile) {
  folder_.write("a.jpg", "mine");
  folder_.write("a.png", "taken");
  const ActResult taken = renameExamined(in(), "a.jpg", "a.png", held("a.jpg"), ThroughLink::kNo);
  EXPECT_EQ(taken.error, FileError::kExists);
  EXPECT_EQ(renameExamined(in(), "b.jpg", "b.png", held("a.jpg"), ThroughLink::kNo).error, FileError::kNotFound);

  Examined examined = held("a.jpg");
  renameOver("a.jpg", "theirs");
  const ActResult other = renameExamined(in(), "a.jpg", "a.gif", std::move(examined), ThroughLink::kNo);
  EXPECT_TRUE(other.otherFile);
  EXPECT_EQ(other.error, FileError::kNone);
  EXPECT_EQ(contents(), (Contents{{"a.jpg", "theirs"}, {"a.png", "taken"}}));

  EXPECT_TRUE(renameExamined(in(), "a.jpg", "a.gif", held("a.jpg"), ThroughLink::kNo).done());
  EXPECT_EQ(contents(), (Contents{{"a.gif", "theirs"}, {"a.png", "taken"}}));
}

// The examined file is held, so a file made under its name after it was
// freed cannot get its number, though the file system hands freed numbers
// out again at once (ext4) and `cp -p` gives it the same size and time.
TEST_P(ExaminedTest, AFileMadeAgainUnderTheNameIsNotTheHeldOne) {
  for (const bool renaming : {true, false}) {
    SCOPED_TRACE(renaming ? "rename" : "delete");
    folder_.write("a.jpg", renaming ? "same" : "");
    Examined examined = held("a.jpg");
    struct stat before {};
    ASSERT_EQ(stat((folder_ / "a.jpg").c_str(), &before), 0);
    fs::remove(folder_ / "a.jpg");
    folder_.write("a.jpg", renaming ? "same" : "");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (folder_ / "a.jpg").c_str(), times, 0), 0);
    const ActResult result = renaming ? renameExamined(in(), "a.jpg", "a.gif", std::move(examined), ThroughLink::kNo)
                                      : removeExaminedEmpty(in(), "a.jpg", std::move(examined), ThroughLink::kNo);
    EXPECT_TRUE(result.otherFile);
    EXPECT_EQ(folder_.names(), std::vector<std::string>{"a.jpg"});
    fs::remove(folder_ / "a.jpg");
  }
}

TEST_P(ExaminedTest, ADeletionTakesOnlyTheHeldFileWhileItIsEmptyAndWritable) {
  folder_.write("leer.jpg", "");
  folder_.write("voll.jpg", "");
  folder_.write("fest.jpg", "");
  ASSERT_EQ(chmod((folder_ / "fest.jpg").c_str(), 0444), 0);
  Examined voll = held("voll.jpg");
  folder_.write("voll.jpg", "written since");
  EXPECT_TRUE(removeExaminedEmpty(in(), "voll.jpg", std::move(voll), ThroughLink::kNo).otherFile);
  EXPECT_EQ(removeExaminedEmpty(in(), "fest.jpg", held("fest.jpg"), ThroughLink::kNo).error, FileError::kReadOnly);
  EXPECT_TRUE(removeExaminedEmpty(in(), "leer.jpg", held("leer.jpg"), ThroughLink::kNo).done());
  EXPECT_EQ(removeExaminedEmpty(in(), "leer.jpg", Examined(), ThroughLink::kNo).error, FileError::kNotFound);
  EXPECT_EQ(contents(), (Contents{{"fest.jpg", ""}, {"voll.jpg", "written since"}}));
}

// At every step another program renames a finished file of its own over
// the name the act is about (the browser's download over its placeholder),
// or over the new name; and the same again after it did so before the
// first step, so that a file has to be put back under a name taken again.
// No file of theirs is ever lost: each stands once, under a name the act is
// about or where the result says. The held file (empty) is renamed or
// deleted only where the result says so, and else is still there, unless
// their rename replaced it; no name moved aside stays that the result does
// not name.
TEST_P(ExaminedTest, AnotherProgramsFileSurvivesEveryStep) {
  const Step steps[] = {Step::kMove, Step::kCheck, Step::kAct, Step::kDropName, Step::kPutBack};
  for (const bool renaming : {true, false}) {
    for (const bool overNewName : {false, true}) {
      for (const bool alsoBefore : {false, true}) {
        for (const Step step : steps) {
          if ((overNewName && !renaming) || (alsoBefore && step == Step::kMove)) continue;
          SCOPED_TRACE(std::string(renaming ? "rename" : "delete") + (overNewName ? ", over the new name" : "") +
                       (alsoBefore ? ", once before too" : "") + ", step " + std::to_string(static_cast<int>(step)));
          for (const std::string& name : folder_.names()) fs::remove(folder_ / name);
          folder_.write("a.jpg", "");
          std::vector<std::string> theirs;
          setBetweenStepsForTesting([&](Step at, std::string_view) {
            if (alsoBefore && at == Step::kMove && theirs.empty()) {
              theirs.push_back("their first download");
              renameOver("a.jpg", theirs.back());
            }
            if (at == step && theirs.size() < (alsoBefore ? 2u : 1u)) {
              theirs.push_back("their download");
              renameOver(overNewName ? "a.gif" : "a.jpg", theirs.back());
            }
          });
          const ActResult result = renaming ? renameExamined(in(), "a.jpg", "a.gif", held("a.jpg"), ThroughLink::kNo)
                                            : removeExaminedEmpty(in(), "a.jpg", held("a.jpg"), ThroughLink::kNo);
          setBetweenStepsForTesting(nullptr);
          std::map<std::string, int> seen;
          for (const auto& [name, content] : contents()) {
            EXPECT_TRUE(name == "a.jpg" || name == "a.gif" || name == result.strandedAt) << name;
            ++seen[content];
          }
          for (const std::string& download : theirs) EXPECT_EQ(seen[download], 1) << download;
          if (result.done() && renaming) {
            EXPECT_EQ(folder_.read("a.gif"), "");
          } else {
            EXPECT_LE(seen[""], result.done() ? 0 : 1) << fileErrorName(result.error) << " " << result.otherFile;
          }
          // Mine is gone otherwise only where one of theirs replaced it.
          if (theirs.empty()) {
            EXPECT_EQ(seen[""], result.done() && !renaming ? 0 : 1);
          }
        }
      }
    }
  }
}

// The rename that never replaces, where renameat2 refuses: a taken name is
// never replaced, and the old name goes only while it is the renamed file;
// a file another program puts under it in between stays.
TEST_P(ExaminedTest, ARenameNoReplaceNeverUnlinksAnotherProgramsFile) {
  folder_.write("a.jpg", "mine");
  folder_.write("b.jpg", "taken");
  EXPECT_EQ(renameNoReplace(folderFd_.fd(), "a.jpg", "b.jpg").error, FileError::kExists);
  EXPECT_EQ(contents(), (Contents{{"a.jpg", "mine"}, {"b.jpg", "taken"}}));

  bool ran = false;
  setBetweenStepsForTesting([&](Step step, std::string_view name) {
    if (step != Step::kDropName) return;
    ran = true;
    EXPECT_EQ(name, "a.jpg");
    renameOver("a.jpg", "theirs");
  });
  const ActResult renamed = renameNoReplace(folderFd_.fd(), "a.jpg", "a.gif");
  EXPECT_EQ(ran, fallback());
  EXPECT_TRUE(renamed.done());
  EXPECT_EQ(contents(), fallback() ? (Contents{{"a.gif", "mine"}, {"a.jpg", "theirs"}, {"b.jpg", "taken"}})
                                   : (Contents{{"a.gif", "mine"}, {"b.jpg", "taken"}}));
}

// A link under the name counts as the file it leads to only where the act
// says so; then the link goes, never its target.
TEST_P(ExaminedTest, ALinkCountsAsItsTargetOnlyWhereAsked) {
  fs::create_directory(folder_ / "sub");
  folder_.write("sub/leer", "");
  fs::create_symlink("sub/leer", folder_ / "a.jpg");
  EXPECT_TRUE(removeExaminedEmpty(in(), "a.jpg", held("sub/leer"), ThroughLink::kNo).otherFile);
  EXPECT_TRUE(removeExaminedEmpty(in(), "a.jpg", held("sub/leer"), ThroughLink::kYes).done());
  EXPECT_FALSE(folder_.exists("a.jpg"));
  EXPECT_TRUE(folder_.exists("sub/leer"));
  fs::create_symlink("sub/leer", folder_ / "b.jpg");
  EXPECT_TRUE(renameExamined(in(), "b.jpg", "b.gif", held("sub/leer"), ThroughLink::kYes).done());
  EXPECT_TRUE(fs::is_symlink(folder_ / "b.gif"));
  EXPECT_EQ(folder_.names(), (std::vector<std::string>{"b.gif", "sub"}));
}

// The aside names stay within the 255 bytes a name may have: a name of 255
// bytes is deleted, and renamed to one of 255 bytes.
TEST_P(ExaminedTest, NamesOfTheLongestLengthAreActedOn) {
  const std::string stem(251, 'l');
  folder_.write(stem + ".jpg", "");
  EXPECT_TRUE(renameExamined(in(), stem + ".jpg", stem + ".gif", held(stem + ".jpg"), ThroughLink::kNo).done());
  EXPECT_TRUE(removeExaminedEmpty(in(), stem + ".gif", held(stem + ".gif"), ThroughLink::kNo).done());
  EXPECT_TRUE(folder_.names().empty());
}

TEST(Examined, AHoldOfAnOpenFileKeepsItAndCanDoNothingElse) {
  TempFolder folder;
  folder.write("a.jpg", "x");
  const Fd file{::open((folder / "a.jpg").c_str(), O_RDWR | O_CLOEXEC)};
  struct stat st {};
  ASSERT_EQ(fstat(file.fd(), &st), 0);
  const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  const Examined examined = holdOpen(file, id);
  ASSERT_TRUE(examined.held());
  EXPECT_EQ(examined.id(), id);
  EXPECT_EQ(fcntl(examined.reference().fd(), F_GETFL) & O_PATH, O_PATH);
  struct stat kept {};
  ASSERT_EQ(fstat(examined.reference().fd(), &kept), 0);
  EXPECT_EQ(kept.st_ino, st.st_ino);
}

}  // namespace
}  // namespace tw::os
