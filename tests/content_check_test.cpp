#include "check/content_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/report.h"
#include "check_fakes.h"
#include "core/ascii_case.h"
#include "e2e.h"
#include "fakes.h"

namespace tw {
namespace {

using testing::FakeCommandRunner;
using testing::FakeTerminal;
using testing::FaultyFolder;

// The length 10 is needed because the header contains NUL bytes: built from the bare literal, the
// string would end after 7 characters, at the first \x00.
const std::string kGifBytes("GIF89a\x01\x00\x01\x00", 10);
const std::string kJpegBytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);

// One run's platform with an in-memory folder, and the check under test.
struct Rig {
  FakeTerminal terminal;
  Console console{terminal};
  FakeCommandRunner commands{console};
  FaultyFolder folder;
  Platform platform{console, commands, folder, folder};
  ContentCheck check{platform};
  RunTally tally;

  // The code the call stopped the run with, or nullopt when it returned.
  static std::optional<int> stopCode(const std::function<void()>& call) {
    // Nothing but a FailureStop is turned into a code. Another exception passes through and fails
    // the test instead of looking like a stop.
    try {
      call();
    } catch (const FailureStop& stop) {
      return static_cast<int>(stop.code());
    }
    return std::nullopt;
  }
  // Drops the result of probeHeader, so it suits cases that expect a stop; nullopt here means just
  // that the call returned, with either answer.
  std::optional<int> probe(const ListingEntry& entry) {
    return stopCode([&] { check.probeHeader(entry, tally); });
  }
  void handle(const ListingEntry& entry) { check.checkEntry(entry, tally); }
};

// Splits the long name at its last dot and lower-cases the extension: "Meer.JPG" gives "jpg" and
// "Meer". The long name is copied into the entry, not moved, because the two later fields still
// read it. A name without a dot would become both extension and stem, since npos + 1 is 0.
ListingEntry entryFor(std::string shortName, std::string longName = "bild.jpg") {
  const std::size_t dot = longName.rfind('.');
  return ListingEntry{std::move(shortName), longName, lowerAscii(longName.substr(dot + 1)), longName.substr(0, dot)};
}

using Log = std::vector<std::string>;

TEST(ProbeHeader, DeletesAnEmptyFileAndCountsItInTotalOnly) {
  Rig rig;
  rig.folder.add("LEER.GIF", "");
  EXPECT_FALSE(rig.check.probeHeader(entryFor("LEER.GIF"), rig.tally));
  EXPECT_FALSE(rig.folder.has("LEER.GIF"));
  // The number that ends an open entry tells the attempts apart: 0 comes first, 1 and 2 follow
  // after refusals. Here the first one succeeds, so no other is made.
  EXPECT_EQ(rig.folder.log, (Log{"open LEER.GIF 0", "remove LEER.GIF"}));
  EXPECT_EQ(rig.folder.openFiles, 0);
  EXPECT_EQ(rig.tally.total, 1u);
  EXPECT_EQ(rig.tally.gifCount + rig.tally.jpgCount + rig.tally.fixedCount, 0u);
  EXPECT_EQ(rig.terminal.out, "");
}

TEST(ProbeHeader, CreatesAMissingFileAndDeletesItAgain) {
  Rig rig;
  EXPECT_FALSE(rig.check.probeHeader(entryFor("WEG.JPG"), rig.tally));
  // Not found leads to a create and a second open with attempt 0. The new file has length zero, so
  // it then takes the same path as any empty picture and is removed.
  EXPECT_EQ(rig.folder.log, (Log{"open WEG.JPG 0", "create WEG.JPG", "open WEG.JPG 0", "remove WEG.JPG"}));
  EXPECT_TRUE(rig.folder.files.empty());
  EXPECT_EQ(rig.tally.total, 1u);
}

TEST(ProbeHeader, ReadsAReadOnlyPictureOnTheThirdAttemptAndLeavesIt) {
  Rig rig;
  rig.folder.add("FEST.GIF", kGifBytes, /*readOnly=*/true);
  rig.folder.readStep = 3;  // the header comes in several reads
  EXPECT_TRUE(rig.check.probeHeader(entryFor("FEST.GIF"), rig.tally));
  EXPECT_EQ(rig.folder.log, (Log{"open FEST.GIF 0", "open FEST.GIF 1", "open FEST.GIF 2"}));
  // A probe that took the first short read for the end of the file would leave zero bytes in the
  // rest of the header, and this comparison would fail.
  EXPECT_EQ(std::string(rig.check.header().data(), 10), kGifBytes);
  // A true result leaves the picture open for the caller, who has to release it with closePicture.
  EXPECT_EQ(rig.folder.openFiles, 1);
  rig.check.closePicture();
  EXPECT_EQ(rig.folder.openFiles, 0);
  EXPECT_EQ(rig.folder.files.at("FEST.GIF").content, kGifBytes);
}

TEST(ProbeHeader, FillsAShortFilesHeaderWithZeroBytes) {
  Rig rig;
  rig.folder.add("KURZ.GIF", "GIF");
  ASSERT_TRUE(rig.check.probeHeader(entryFor("KURZ.GIF"), rig.tally));
  EXPECT_EQ(std::string(rig.check.header().data(), 10), std::string("GIF\0\0\0\0\0\0\0", 10));
  rig.check.closePicture();
  // A shorter file's header keeps no bytes of the one before.
  rig.folder.add("EINS.JPG", "x");
  ASSERT_TRUE(rig.check.probeHeader(entryFor("EINS.JPG"), rig.tally));
  // The file before began with "GIF", so a buffer that was not cleared would show "xIF" here
  // instead of x and nine zero bytes.
  EXPECT_EQ(std::string(rig.check.header().data(), 10), std::string("x\0\0\0\0\0\0\0\0\0", 10));
}

TEST(ProbeHeader, StopsOnNamesThatAreNoFileOfThisFolder) {
  static const struct {
    const char* name;
    int code;
  } cases[] = {
      {"..\\X.JPG", 64}, {"../X.JPG", 64}, {"A*.JPG", 64},  {"", 52},        {"A?.GIF", 64},  {".JPG", 64},
      {"A\x01.GIF", 64}, {"A\"B.GIF", 64}, {"A|B.GIF", 64}, {"A+B.GIF", 64}, {"C:X.JPG", 64}, {"X.JP[", 64},
      {"/X.JPG", 64},    {"A;B.JPG", 64},  {"A=B.JPG", 64}, {"A,B.JPG", 64}, {"A<B.JPG", 64}, {"A>B.JPG", 64},
  };
  for (const auto& c : cases) {
    Rig rig;
    // This file is what a probe would reach if it cut "../X.JPG" down to its last part. The empty
    // log below shows that a bad name stops the run before the folder is touched.
    rig.folder.add("X.JPG", kGifBytes);
    EXPECT_EQ(rig.probe(entryFor(c.name)), c.code) << c.name;
    EXPECT_TRUE(rig.folder.log.empty()) << c.name;
    // The entry is counted before its name is checked, so even a refused name adds one to the
    // total.
    EXPECT_EQ(rig.tally.total, 1u) << c.name;
  }
}

TEST(ProbeHeader, StopsAsTheFailureTableSays) {
  using E = FileError;
  // The expected number of opens shows which refusals lead on. A sharing conflict or a read-only
  // file moves on to the next attempt, up to three, and the last refusal decides the code: two
  // conflicts followed by a plain refusal give 75, not 70. Other open errors end the probe at the
  // first attempt, apart from a missing file, which is created and opened again.
  static const struct {
    const char* label;
    bool exists, empty, readOnly;
    // Each key is the text of an operation, in the form the log uses, with the errors its
    // successive calls return. "created file not found" needs two for the same open: the first
    // makes the probe create the file, the second refuses the new file.
    std::vector<std::pair<const char*, std::vector<E>>> inject;
    int code;
    std::size_t opens;  // open attempts made
  } cases[] = {
      {"folder part missing", true, false, false, {{"open P.JPG 0", {E::kPathNotFound}}}, 76, 1},
      {"sharing conflict all three",
       true,
       false,
       false,
       {{"open P.JPG 0", {E::kSharingConflict}},
        {"open P.JPG 1", {E::kSharingConflict}},
        {"open P.JPG 2", {E::kSharingConflict}}},
       70,
       3},
      {"last refusal plain",
       true,
       false,
       false,
       {{"open P.JPG 0", {E::kSharingConflict}},
        {"open P.JPG 1", {E::kSharingConflict}},
        {"open P.JPG 2", {E::kAccessRefused}}},
       75,
       3},
      {"last refusal sharing", true, false, true, {{"open P.JPG 2", {E::kSharingConflict}}}, 70, 3},
      {"refused all three", true, false, true, {{"open P.JPG 2", {E::kAccessRefused}}}, 75, 3},
      {"is a directory", true, false, false, {{"open P.JPG 0", {E::kIsDirectory}}}, 75, 1},
      {"directory on read only", true, false, true, {{"open P.JPG 2", {E::kIsDirectory}}}, 75, 3},
      {"no memory", true, false, false, {{"open P.JPG 0", {E::kNoMemory}}}, 7, 1},
      {"device fault", true, false, false, {{"open P.JPG 0", {E::kIoError}}}, 57, 1},
      {"name too long", true, false, false, {{"open P.JPG 0", {E::kNameTooLong}}}, 64, 1},
      // Only ".", the folder itself, gets past the name checks as invalid.
      {"invalid name", true, false, false, {{"open P.JPG 0", {E::kInvalidName}}}, 75, 1},
      {"other open failure", true, false, false, {{"open P.JPG 0", {E::kOther}}}, 75, 1},
      {"directory full", false, false, false, {{"create P.JPG", {E::kNoSpace}}}, 67, 1},
      {"create refused", false, false, false, {{"create P.JPG", {E::kAccessRefused}}}, 75, 1},
      {"create fails otherwise", false, false, false, {{"create P.JPG", {E::kOther}}}, 75, 1},
      {"created file not found", false, false, false, {{"open P.JPG 0", {E::kNotFound, E::kNotFound}}}, 53, 2},
      {"length unknown", true, false, false, {{"length P.JPG", {E::kIoError}}}, 63, 1},
      {"read sharing conflict", true, false, false, {{"read P.JPG", {E::kSharingConflict}}}, 70, 1},
      {"read refused", true, false, false, {{"read P.JPG", {E::kAccessRefused}}}, 75, 1},
      {"read device fault", true, false, false, {{"read P.JPG", {E::kIoError}}}, 57, 1},
      {"empty and read-only", true, true, true, {}, 75, 3},
      {"empty file vanished", true, true, false, {{"remove P.JPG", {E::kNotFound}}}, 53, 1},
      {"close of empty refused", true, true, false, {{"close P.JPG", {E::kAccessRefused}}}, 75, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    if (c.exists) rig.folder.add("P.JPG", c.empty ? "" : kGifBytes, c.readOnly);
    for (const auto& [key, errors] : c.inject) rig.folder.failNext[key] = errors;
    EXPECT_EQ(rig.probe(entryFor("P.JPG")), c.code) << c.label;
    EXPECT_EQ(rig.tally.total, 1u) << c.label;
    std::size_t opens = 0;
    // rfind with position 0 matches at the start of the text and nowhere else, so this adds 1 for
    // "open P.JPG 2" and 0 for "create P.JPG". Refused attempts are in the log too, which the
    // expected counts rely on.
    for (const std::string& op : rig.folder.log) opens += op.rfind("open ", 0) == 0;
    EXPECT_EQ(opens, c.opens) << c.label;
    // Whatever the reason for the stop, a file that was there before must not be lost.
    if (c.exists) {
      EXPECT_TRUE(rig.folder.has("P.JPG")) << c.label;
    }
  }
}

TEST(ProbeHeader, RefusesADirectory) {
  Rig rig;
  rig.folder.addDirectory("ALBUM.JPG");
  EXPECT_EQ(rig.probe(entryFor("ALBUM.JPG")), 75);
  // A directory ends the probe at the first attempt: no other mode is tried, and nothing is
  // created or removed.
  EXPECT_EQ(rig.folder.log, (Log{"open ALBUM.JPG 0"}));
}

TEST(ContentCheck, HoldsAtMostOnePictureAndNoneAfterAnEntry) {
  Rig rig;
  rig.folder.add("A.JPG", kGifBytes);
  rig.folder.add("B.GIF", kGifBytes);
  rig.folder.add("C.GIF", "");
  rig.folder.add("D.JPG", "kein Bild");
  // Runs at the moment a command is issued, so it catches a picture still open during its own
  // rename, which the check after the entry would miss.
  rig.commands.onRun = [&](std::string_view) { EXPECT_EQ(rig.folder.openFiles, 0); };
  for (const auto& [shortName, longName] :
       {std::pair{"A.JPG", "a.jpg"}, {"B.GIF", "b.gif"}, {"C.GIF", "c.gif"}, {"D.JPG", "d.jpg"}, {"E.JPG", "e.jpg"}}) {
    rig.handle(entryFor(shortName, longName));
    EXPECT_EQ(rig.folder.openFiles, 0) << shortName;
  }
  EXPECT_EQ(rig.folder.maxOpenFiles, 1);
  EXPECT_EQ(rig.commands.commands, (Log{"ren a.jpg a.gif >nul", "ren d.jpg d.??? >nul"}));
  EXPECT_EQ(rig.tally.total, 5u);
  // Pictures are counted by content, not by label: A.JPG and B.GIF make two GIFs and no JPEG. The
  // two fixed entries are A and D.
  EXPECT_EQ(rig.tally.gifCount, 2u);
  EXPECT_EQ(rig.tally.jpgCount, 0u);
  EXPECT_EQ(rig.tally.fixedCount, 2u);
  rig.check.closePicture();  // nothing open: nothing happens
  EXPECT_EQ(rig.folder.openFiles, 0);
}

TEST(ContentCheck, StopsWhenThePictureCannotBeClosed) {
  static const struct {
    const char* label;
    bool beforeRename;
    FileError error;
    int code;
  } cases[] = {
      {"after the entry", false, FileError::kAccessRefused, 75},
      {"after the entry, device fault", false, FileError::kIoError, 57},
      {"before the rename", true, FileError::kAccessRefused, 75},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The content chooses where the close happens. GIF bytes under .jpg need a rename, so the
    // picture is closed before the command; JPEG bytes fit the name, so it is closed at the end of
    // the entry.
    rig.folder.add("URLAUB.JPG", c.beforeRename ? kGifBytes : kJpegBytes);
    rig.folder.failNext["close URLAUB.JPG"] = {c.error};
    const ListingEntry entry = entryFor("URLAUB.JPG", "urlaub.jpg");
    EXPECT_EQ(Rig::stopCode([&] { rig.handle(entry); }), c.code) << c.label;
    EXPECT_TRUE(rig.commands.commands.empty()) << c.label;
    // The message is printed before the close, so a failed close ahead of a rename still leaves it
    // on the terminal. A correctly labelled picture prints nothing.
    EXPECT_EQ(rig.terminal.out.empty(), !c.beforeRename) << c.label;
  }
}

TEST(ApplyVerdict, PrintsTheLineThenClosesThenRenames) {
  Rig rig;
  rig.folder.add("urlaub.jpg", kGifBytes);
  const ListingEntry entry = entryFor("URLAUB.JPG", "urlaub.jpg");
  ASSERT_TRUE(rig.check.probeHeader(entry, rig.tally));
  // The expectations sit inside the hook because the order is what counts: when the command runs,
  // the line must already be out and the file closed. Checked after applyVerdict, they would also
  // pass in the wrong order.
  rig.commands.onRun = [&](std::string_view) {
    EXPECT_EQ(rig.terminal.out, "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n");
    EXPECT_EQ(rig.folder.openFiles, 0);
  };
  rig.check.applyVerdict(entry, classifyHeader(rig.check.header(), rig.tally), rig.tally);
  EXPECT_EQ(rig.commands.commands, (Log{"ren urlaub.jpg urlaub.gif >nul"}));
  EXPECT_EQ(rig.tally.fixedCount, 1u);
  // The name used in the command is looked up in the folder last, so the decision to run it rests
  // on the file that name stands for at that point.
  EXPECT_EQ(rig.folder.log.back(), "identify urlaub.jpg");
  // The examined file goes with its command, for the interpreter to check.
  EXPECT_EQ(rig.folder.handedOver,
            (Log{"urlaub.jpg URLAUB.JPG " + std::to_string(rig.folder.files.at("urlaub.jpg").inode)}));
}

TEST(ApplyVerdict, IsSilentForACorrectlyLabelledPicture) {
  Rig rig;
  rig.folder.add("B.GIF", kGifBytes);
  // The upper-case extension still counts as correct, because the entry carries it in lower case
  // as "gif".
  rig.handle(entryFor("B.GIF", "b.GIF"));
  EXPECT_EQ(rig.terminal.out, "");
  EXPECT_TRUE(rig.commands.commands.empty());
  EXPECT_EQ(rig.tally.fixedCount, 0u);
}

TEST(ApplyVerdict, RunsCommandsUpTo124CharactersAndStopsBeyond) {
  // The length limit comes first: an overlong command stops the run even
  // when its name would take another file and the command would not run.
  static const struct {
    // The command holds the name twice: "ren " is 4, two names of 57 with a space between are 115,
    // and " >nul" is 5, together 124. One character more in the name adds two, so 58 gives 126 and
    // stops with code 5.
    std::size_t nameLength;
    bool nameTakesProbedFile;
    std::optional<int> code;
  } cases[] = {{57, true, std::nullopt}, {58, true, 5}, {58, false, 5}};
  for (const auto& c : cases) {
    Rig rig;
    const std::string longName = std::string(c.nameLength - 4, 'n') + ".jpg";
    const std::string shortName = c.nameTakesProbedFile ? longName : "N.JPG";
    rig.folder.add(shortName, kGifBytes);
    EXPECT_EQ(Rig::stopCode([&] { rig.handle(entryFor(shortName, longName)); }), c.code) << c.nameLength;
    // The name column is 20 wide. A longer name is cut there, and the type follows without a
    // space.
    EXPECT_EQ(rig.terminal.out, longName.substr(0, 20) + "GIF   Dateityp falsch ausgezeichnet!\r\n") << c.nameLength;
    // The fix is counted before the command's length is checked, so the count is 1 even when the
    // run stops.
    EXPECT_EQ(rig.tally.fixedCount, 1u) << c.nameLength;
    EXPECT_EQ(rig.folder.openFiles, 0) << c.nameLength;
    EXPECT_EQ(rig.commands.commands.size(), c.code ? 0u : 1u) << c.nameLength;
    if (!c.code) {
      EXPECT_EQ(rig.commands.commands.at(0).size(), 124u);
    }
  }
}

TEST(ApplyVerdict, RunsNoCommandThatWouldRenameAnotherFile) {
  static const struct {
    const char* label;
    const char* probedName;  // the file the short name stands for
    const char* otherName;   // the file the lower-cased long name takes
    const char* shortName;
    const char* longName;
  } cases[] = {
      {"only the last word of a long name", "beach day.jpg", "day.jpg", "BEACHD~1.JPG", "day.jpg"},
      {"names differing in case", "Foto.jpg", "foto.jpg", "FOTO.JPG", "Foto.jpg"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.folder.add(c.probedName, kGifBytes);
    // The neighbour holds JPEG bytes, so a GIF count of 1 proves that the header came from the
    // probed file and not from the one the command would have renamed.
    rig.folder.add(c.otherName, kJpegBytes);
    rig.handle(entryFor(c.shortName, c.longName));
    // 26 characters are the 20-wide name column and the 6 of "GIF   ". The line is printed and the
    // fix counted although no command runs.
    EXPECT_EQ(rig.terminal.out.substr(0, 26),
              std::string(c.longName).append(20 - std::strlen(c.longName), ' ') + "GIF   ")
        << c.label;
    EXPECT_EQ(rig.tally.fixedCount, 1u) << c.label;
    EXPECT_EQ(rig.tally.gifCount, 1u) << c.label;
    EXPECT_TRUE(rig.commands.commands.empty()) << c.label;
  }
}

// Makes a folder the current one for its lifetime.
struct WorkIn {
  // Set before the constructor body changes the folder, so it holds the old one. Declare a WorkIn
  // after the temporary folder it enters: it is then destroyed first, and the process has left the
  // folder before that object ends.
  const std::filesystem::path before = std::filesystem::current_path();
  explicit WorkIn(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
  ~WorkIn() { std::filesystem::current_path(before); }
};

// The real folder of the current working directory, with a hook that runs
// right before each deletion: another program acting between the probe and
// the deletion it leads to.
class HookedFolder : public testing::ForwardingFolder {
 public:
  HookedFolder() : ForwardingFolder(makeFolder()) {}
  std::function<void()> beforeDelete;

 protected:
  FileError doRemove(std::string_view name) override {
    if (beforeDelete) beforeDelete();
    return ForwardingFolder::doRemove(name);
  }
  FileError doRemoveExamined(std::string_view name, os::Examined examined) override {
    if (beforeDelete) beforeDelete();
    return ForwardingFolder::doRemoveExamined(name, std::move(examined));
  }
};

// An empty picture that another program fills, or replaces by a full file
// (as a browser renames a finished download over its empty placeholder),
// after the probe found it empty: the full file stays, and the run goes on
// as if the empty one had been deleted.
TEST(ProbeHeader, DeletesAnEmptyPictureOnlyWhileItIsTheExaminedEmptyFile) {
  static const struct {
    const char* label;
    void (*change)(const testing::TempFolder&);
    std::string left;  // what a.jpg holds afterwards; empty: a.jpg is gone
  } cases[] = {
      {"nobody changes it", [](const testing::TempFolder&) {}, ""},
      {"a full file renamed over it",
       [](const testing::TempFolder& t) {
         t.write("a.jpg.part", kJpegBytes);
         std::filesystem::rename(t / "a.jpg.part", t / "a.jpg");
       },
       kJpegBytes},
      {"written to", [](const testing::TempFolder& t) { std::ofstream(t / "a.jpg", std::ios::app) << kGifBytes; },
       kGifBytes},
      {"replaced by a folder",
       [](const testing::TempFolder& t) {
         std::filesystem::remove(t / "a.jpg");
         std::filesystem::create_directory(t / "a.jpg");
       },
       "folder"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    // Windows replaces no file that is open, and the examined picture is
    // held until its deletion: no other program can put a file under its
    // name meanwhile, nor remove it for good.
    if (c.left == kJpegBytes || c.left == "folder") continue;
#endif
    testing::TempFolder temp;
    temp.write("a.jpg", "");
    const WorkIn workIn(temp.path());
    FakeTerminal terminal;
    Console console(terminal);
    FakeCommandRunner commands(console);
    HookedFolder folder;
    Platform platform{console, commands, folder, folder};
    ContentCheck check(platform);
    folder.freezeNames();
    folder.beforeDelete = [&] { c.change(temp); };
    RunTally tally;
    EXPECT_EQ(Rig::stopCode([&] { EXPECT_FALSE(check.probeHeader(entryFor("A.JPG", "a.jpg"), tally)); }), std::nullopt)
        << c.label;
    EXPECT_EQ(tally.total, 1u) << c.label;
    EXPECT_EQ(temp.names(), c.left.empty() ? std::vector<std::string>{} : std::vector<std::string>{"a.jpg"}) << c.label;
    if (c.left == "folder") {
      EXPECT_TRUE(std::filesystem::is_directory(temp / "a.jpg")) << c.label;
    } else if (!c.left.empty()) {
      EXPECT_EQ(temp.read("a.jpg"), c.left) << c.label;
    }
  }
}

#ifndef _WIN32
// A run of probeHeader over the empty a.jpg of the current folder, through
// `folder`; the code it stopped with, if it did.
std::optional<int> probeEmptyIn(HookedFolder& folder) {
  FakeTerminal terminal;
  Console console(terminal);
  FakeCommandRunner commands(console);
  Platform platform{console, commands, folder, folder};
  ContentCheck check(platform);
  folder.freezeNames();
  RunTally tally;
  return Rig::stopCode([&] { EXPECT_FALSE(check.probeHeader(entryFor("A.JPG", "a.jpg"), tally)); });
}

// Made again between the probe and the deletion, with the same (empty)
// content and the same modification time, a.jpg is another file and stays:
// the examined file is held until its deletion, so the file system cannot
// hand its number to the new file, as ext4 would a number just freed.
TEST(ProbeHeader, AnEmptyPictureMadeAgainUnderItsNameIsNotDeleted) {
  testing::TempFolder temp;
  temp.write("a.jpg", "");
  const WorkIn workIn(temp.path());
  HookedFolder folder;
  folder.beforeDelete = [&] {
    const auto time = std::filesystem::last_write_time(temp / "a.jpg");
    std::filesystem::remove(temp / "a.jpg");
    temp.write("a.jpg", "");
    std::filesystem::last_write_time(temp / "a.jpg", time);
  };
  EXPECT_EQ(probeEmptyIn(folder), std::nullopt);
  EXPECT_EQ(temp.names(), std::vector<std::string>{"a.jpg"});
}

// Where the file system cannot rename without replacing, a browser renames
// its finished download over the empty placeholder at every step of the
// deletion: the download stays under the name, and the run goes on.
TEST(ProbeHeader, WithoutARenameThatCannotReplaceTheDownloadOverThePlaceholderStays) {
  for (const os::Step step : {os::Step::kMove, os::Step::kCheck, os::Step::kAct, os::Step::kPutBack}) {
    SCOPED_TRACE(static_cast<int>(step));
    testing::TempFolder temp;
    temp.write("a.jpg", "");
    const WorkIn workIn(temp.path());
    HookedFolder folder;
    bool arrived = false;
    os::setNoReplaceRefusedForTesting(true);
    os::setBetweenStepsForTesting([&](os::Step at, std::string_view) {
      if (at != step || arrived) return;
      arrived = true;
      temp.write("a.jpg.part", kJpegBytes);
      std::filesystem::rename(temp / "a.jpg.part", temp / "a.jpg");
    });
    const std::optional<int> stopped = probeEmptyIn(folder);
    os::setBetweenStepsForTesting(nullptr);
    os::setNoReplaceRefusedForTesting(false);
    EXPECT_EQ(stopped, std::nullopt);
    if (arrived) {
      EXPECT_EQ(temp.names(), std::vector<std::string>{"a.jpg"});
      EXPECT_EQ(temp.read("a.jpg"), kJpegBytes);
    } else {
      EXPECT_TRUE(temp.names().empty());
    }
  }
}
#endif

// The same check on real files: the probed file's identity and the one the
// interpreter would take for a name come from the real folder.
TEST(ApplyVerdict, ComparesTheRenameWithTheProbedFileOnDisk) {
#ifdef _WIN32
  GTEST_SKIP() << "needs generated short names and names differing only in case";
#endif
  static const struct {
    const char* label;
    const char* shortName;
    const char* longName;
    bool runs;
  } cases[] = {
      {"plain name", "URLAUB.JPG", "urlaub.jpg", true},
      {"upper-case name found by its alias", "MEER.JPG", "Meer.JPG", true},
      {"last word of a long name", "BEACHD~1.JPG", "day.jpg", false},
      {"sibling differing in case", "FOTO.JPG", "Foto.jpg", false},
  };
  testing::TempFolder temp;
  for (const char* name : {"urlaub.jpg", "Meer.JPG", "beach day.jpg", "Foto.jpg"}) temp.write(name, kGifBytes);
  for (const char* name : {"day.jpg", "foto.jpg"}) temp.write(name, kJpegBytes);
  const WorkIn workIn(temp.path());
  {
    FakeTerminal terminal;
    Console console(terminal);
    FakeCommandRunner commands(console);
    const std::unique_ptr<RunFolder> folder = makeFolder();
    Platform platform{console, commands, *folder, *folder};
    ContentCheck check(platform);
    folder->freezeNames();
    for (const auto& c : cases) {
      commands.commands.clear();
      RunTally tally;
      const ListingEntry entry = entryFor(c.shortName, c.longName);
      check.checkEntry(entry, tally);
      EXPECT_EQ(tally.gifCount, 1u) << c.label;
      EXPECT_EQ(tally.fixedCount, 1u) << c.label;
      EXPECT_EQ(commands.commands.size(), c.runs ? 1u : 0u) << c.label;
    }
  }
}

}  // namespace
}  // namespace tw
