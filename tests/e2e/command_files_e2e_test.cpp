// The built typwacht-cmd joining and renaming real files in temporary
// folders; the folder is compared afterwards.
#include <gtest/gtest.h>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

using Files = std::map<std::string, std::string>;

// Runs one command text in the folder and returns its status and output. The text stays a single
// element of the argument list, so blanks, + and > in it are left for typwacht-cmd to parse.
// check() sets this between writing a case's files and reading them back with contents(); tests
// that need several commands in one folder call it directly.
Outcome command(const TempFolder& folder, const std::string& text) {
  return runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", text}, environmentWith({}));
}

// Maps each name to its bytes, so comparing two maps finds missing, surplus and changed files at
// once, whatever order the folder lists them in. Each entry is read as a file, so this is for
// folders without subfolders.
Files contents(const TempFolder& folder) {
  Files files;
  for (const std::string& name : folder.names()) files[name] = folder.read(name);
  return files;
}

// One command in a folder holding `before`: its exit status, its output,
// and the folder afterwards.
struct FolderCase {
  const char* what;
  Files before;
  const char* text;
  int status;
  const char* out;
  // The whole folder, not just what changed: sources that must survive have to be listed again, or
  // the comparison fails.
  Files after;
};

// Each case gets a folder of its own, so none sees what another left behind. The checks are
// EXPECTs, so a wrong status does not hide a wrong output or folder, and the next case still runs.
void check(const FolderCase& c) {
#ifdef _WIN32
  // Under Wine the volume gives short names of its own (win32_* tests).
  if (std::string_view(c.text).find('~') != std::string_view::npos) return;
#endif
  TempFolder folder;
  for (const auto& [name, content] : c.before) folder.write(name, content);
  const Outcome run = command(folder, c.text);
  EXPECT_EQ(run.status, c.status) << c.what;
  EXPECT_EQ(run.out, c.out) << c.what;
  EXPECT_EQ(contents(folder), c.after) << c.what;
}

// The last name has no + before it and is the destination. The sources are not in alphabetical
// order: joining them sorted would put tw-jpeg.txt before tw-jpg.txt and fail the first case.
const char* const kJoin = "copy tw-gif.txt + tw-jpg.txt + tw-jpeg.txt typwacht.qua";

TEST(Copy, JoinsTheSourcesInOrderAsText) {
  // A join cuts each source at its first 0x1A and puts one at the end: "a\x1Agone", "b\x1A" and
  // "c" give "abc\x1A". A single source keeps its 0x1A and what follows. The 5000 old bytes of
  // ZIEL.TXT would show up behind the three new ones if the file were not emptied. The "2" is a
  // literal of its own because \x1A2 would be read as one escape.
  static const FolderCase cases[] = {
      {"three listings, one mark at the end",
       {{"tw-gif.txt", "jpg\r\n"}, {"tw-jpg.txt", "gif\r\n"}, {"tw-jpeg.txt", "jpeg\r\n"}},
       kJoin,
       0,
       "        1 Datei(en) kopiert\r\n",
       {{"tw-gif.txt", "jpg\r\n"},
        {"tw-jpg.txt", "gif\r\n"},
        {"tw-jpeg.txt", "jpeg\r\n"},
        {"typwacht.qua", "jpg\r\ngif\r\njpeg\r\n\x1A"}}},
      {"a mark in the middle cuts that source",
       {{"tw-gif.txt", "a\x1Agone"}, {"tw-jpg.txt", "b\x1A"}, {"tw-jpeg.txt", "c"}},
       kJoin,
       0,
       "        1 Datei(en) kopiert\r\n",
       {{"tw-gif.txt", "a\x1Agone"}, {"tw-jpg.txt", "b\x1A"}, {"tw-jpeg.txt", "c"}, {"typwacht.qua", "abc\x1A"}}},
      {"a missing middle source is skipped",
       {{"tw-gif.txt", "a"}, {"tw-jpeg.txt", "c"}},
       kJoin,
       0,
       "        1 Datei(en) kopiert\r\n",
       {{"tw-gif.txt", "a"}, {"tw-jpeg.txt", "c"}, {"typwacht.qua", "ac\x1A"}}},
      {"no source at all writes nothing", {}, kJoin, 1, "Datei nicht gefunden\r\n", {}},
      {"an existing destination is replaced, also in another case",
       {{"a.txt", "a"}, {"b.txt", "b"}, {"ZIEL.TXT", std::string(5000, 'z')}},
       "copy a.txt+b.txt ziel.txt",
       0,
       "        1 Datei(en) kopiert\r\n",
       {{"a.txt", "a"}, {"b.txt", "b"}, {"ZIEL.TXT", "ab\x1A"}}},
      {"a destination that is also a source is refused",
       {{"a.txt", "a"}, {"b.txt", "b"}},
       "copy a.txt + b.txt B.TXT",
       1,
       "Datei kann nicht auf sich selbst kopiert werden\r\n",
       {{"a.txt", "a"}, {"b.txt", "b"}}},
      {"sources are found by their short names",
       {{"beach day.txt", "x"}, {"b.txt", "y"}},
       "copy BEACHD~1.TXT + b.txt z.txt",
       0,
       "        1 Datei(en) kopiert\r\n",
       {{"beach day.txt", "x"}, {"b.txt", "y"}, {"z.txt", "xy\x1A"}}},
      {"a single source is copied byte for byte",
       {{"a.bin", std::string("1\x1A"
                              "2",
                              3)}},
       "copy a.bin b.bin",
       0,
       "        1 Datei(en) kopiert\r\n",
       {{"a.bin", std::string("1\x1A"
                              "2",
                              3)},
        {"b.bin", std::string("1\x1A"
                              "2",
                              3)}}},
      {"no destination", {{"a.txt", "a"}}, "copy a.txt + a.txt", 1, "Syntaxfehler\r\n", {{"a.txt", "a"}}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Copy, MessagesGoWhereTheRedirectionSays) {
  TempFolder folder;
  folder.write("a.txt", "a");
  const Outcome run = command(folder, "copy a.txt + nix.txt b.txt >nul");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  // The mark shows that this still counted as a join although only a.txt was found; a plain copy
  // would have left just "a".
  EXPECT_EQ(folder.read("b.txt"), "a\x1A");
}

TEST(Copy, AReadOnlyDestinationIsRefusedAndKept) {
  TempFolder folder;
  folder.write("a.txt", "a");
  folder.write("fest.txt", "fest");
  // Without the write protection the loop would overwrite the file on its first round, so the test
  // stops here if it cannot be set.
  ASSERT_TRUE(makeReadOnly(folder / "fest.txt"));
  // The same refusal has to come from a join, from a plain copy that spells the name in another
  // case, and from a redirection. One folder serves all three, because each must leave it as it
  // was.
  for (const char* text : {"copy a.txt + a.txt fest.txt", "copy a.txt FEST.TXT", "dir >fest.txt"}) {
    const Outcome run = command(folder, text);
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(run.out, "Zugriff verweigert\r\n") << text;
    // The parentheses keep the macro from taking the commas inside the braces for its own argument
    // separators.
    EXPECT_EQ(contents(folder), (Files{{"a.txt", "a"}, {"fest.txt", "fest"}})) << text;
  }
}

// A refusal can be traced to the system's own number: with
// TYPWACHT_TRACE_ERRORS set each one is written to standard error, and
// without it nothing is.
TEST(Ren, TheSystemsAnswerCanBeTracedOnRequestOnly) {
  TempFolder folder;
  folder.write("da.jpg", "d");
  // Built by hand instead of through command(), which neither sets a variable nor asks for
  // standard error.
  const std::vector<std::string> argv{TYPWACHT_CMD_BIN, "/C", "ren fehlt.jpg fehlt.gif"};
  const Outcome traced = runIn(folder.path(), argv, environmentWith({{"TYPWACHT_TRACE_ERRORS", "1"}}), kRunLimit, true);
  EXPECT_EQ(traced.status, 1);
  EXPECT_EQ(traced.out, "Doppelter Dateiname oder Datei nicht gefunden\r\n");
  // Number 2 means "file not found" on both POSIX systems and Windows, so one expectation serves
  // both. The search starts at the colon and leaves the text before it open.
  EXPECT_NE(traced.err.find(": system error 2 -> kNotFound\n"), std::string::npos) << traced.err;
  // The failed rename changed nothing, so the same command can be run again in the same folder and
  // must give the same message.
  const Outcome quiet = runIn(folder.path(), argv, environmentWith({{"TYPWACHT_TRACE_ERRORS", ""}}), kRunLimit, true);
  EXPECT_EQ(quiet.out, traced.out);
  EXPECT_EQ(quiet.err, "");
}

TEST(Ren, RenamesWithinTheFolderAndNeverReplaces) {
  // Old and new name are compared as typed, ignoring case, before the file is looked for:
  // fehlt.jpg to FEHLT.JPG succeeds without a file, while X_Y~1.GIF to X+Y.GIF differs and does
  // change the case on disk. Wildcards are also filled from the typed name, so BEACHD~1.JPG with
  // *.gif becomes BEACHD~1.gif, not "beach day.gif".
  static const FolderCase cases[] = {
      {"a plain rename", {{"urlaub.jpg", "G"}}, "ren urlaub.jpg urlaub.gif", 0, "", {{"urlaub.gif", "G"}}},
      {"the old name ignoring case", {{"Notiz.GIF", "n"}}, "ren notiz.gif notiz.jpg", 0, "", {{"notiz.jpg", "n"}}},
      {"wildcards that give the old name change nothing",
       {{"Notiz.GIF", "n"}},
       "ren notiz.gif notiz.???",
       0,
       "",
       {{"Notiz.GIF", "n"}}},
      {"a case-only change changes nothing", {{"bild.gif", "b"}}, "ren bild.gif BILD.GIF", 0, "", {{"bild.gif", "b"}}},
      {"a new name equal to the old one does not even look for it", {}, "ren fehlt.jpg FEHLT.JPG", 0, "", {}},
      {"by the short name", {{"beach day.jpg", "b"}}, "ren BEACHD~1.JPG *.gif", 0, "", {{"BEACHD~1.gif", "b"}}},
      {"by the short name to the long name in another case",
       {{"x+y.gif", "x"}},
       "ren X_Y~1.GIF X+Y.GIF",
       0,
       "",
       {{"X+Y.GIF", "x"}}},
      {"by the short name to the long name as it is",
       {{"x+y.gif", "x"}},
       "ren X_Y~1.GIF x+y.gif",
       0,
       "",
       {{"x+y.gif", "x"}}},
      {"a taken name leaves both files",
       {{"a.jpg", "A"}, {"a.gif", "B"}},
       "ren a.jpg a.gif",
       1,
       "Doppelter Dateiname oder Datei nicht gefunden\r\n",
       {{"a.jpg", "A"}, {"a.gif", "B"}}},
      {"a name taken in another case",
       {{"a.jpg", "A"}, {"A.GIF", "B"}},
       "ren a.jpg a.gif",
       1,
       "Doppelter Dateiname oder Datei nicht gefunden\r\n",
       {{"a.jpg", "A"}, {"A.GIF", "B"}}},
      {"a missing old name",
       {{"b.jpg", "b"}},
       "ren a.jpg a.gif",
       1,
       "Doppelter Dateiname oder Datei nicht gefunden\r\n",
       {{"b.jpg", "b"}}},
      {"a path in the new name",
       {{"a.jpg", "a"}},
       "ren a.jpg ..\\a.jpg",
       1,
       "Unzulässiger Dateiname\r\n",
       {{"a.jpg", "a"}}},
      {"a name DIR could not show",
       {{"a.jpg", "a"}},
       "ren a.jpg a:b.jpg",
       1,
       "Unzulässiger Dateiname\r\n",
       {{"a.jpg", "a"}}},
      {"a control character",
       {{"a.jpg", "a"}},
       "ren a.jpg a\tb.jpg",
       1,
       "Unzulässiger Dateiname\r\n",
       {{"a.jpg", "a"}}},
      {"one name only", {{"a.jpg", "a"}}, "ren a.jpg", 1, "Syntaxfehler\r\n", {{"a.jpg", "a"}}},
  };
  for (const auto& c : cases) check(c);
}

TEST(Ren, ReadOnlyFilesAndFoldersCanBeRenamed) {
  TempFolder folder;
  folder.write("fest.jpg", "f");
  ASSERT_TRUE(makeReadOnly(folder / "fest.jpg"));
  fs::create_directory(folder / "album");
  EXPECT_EQ(command(folder, "ren fest.jpg fest.gif >nul").status, 0);
  EXPECT_EQ(command(folder, "ren album bilder").status, 0);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"bilder", "fest.gif"}));
  // The mask leaves only the read, write and execute bits. They must still be read-only for all
  // three classes, so a rename that lifted the protection and did not restore it would fail here.
  const fs::perms kept = fs::status(folder / "fest.gif").permissions() & fs::perms::all;
  EXPECT_EQ(kept, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
}  // namespace tw
