// The built typwacht's extended check over folders like those of today: a
// phone camera's folder and a downloads folder. Every action the check can
// take, the dry run that leaves the folder exactly as it was (bytes and
// times), a second run that has nothing left to rename, JSON Lines read by
// a JSON parser line by line, and the exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;
using nlohmann::json;

// Parses an expected record and passes its path values through native(), so that one literal with
// forward slashes can be compared on either platform. Keys that are absent stay absent and the
// rest of the record is unchanged. "taken_by" is not among the converted keys, so a test that
// compares it has to call native() itself. A listed key must hold a string, because
// get<std::string>() throws on null.
json nativeJson(const std::string& text) {
  json parsed = json::parse(text);
  for (const char* key : {"path", "new_path", "sidecar_of"})
    if (parsed.contains(key)) parsed[key] = native(parsed[key].get<std::string>());
  return parsed;
}

// Headers as cameras, phones and image tools write them.
const std::string kExifJpeg = std::string("\xFF\xD8\xFF\xE1\x00\x22" "Exif\x00\x00MM\x00\x2A\x00\x00\x00\x08", 20) +
                              std::string(200, '\x11');
// The explicit length keeps the zero bytes: built from the bare literal, the string would end at
// the first of them, after the 8-byte signature. The 33 bytes are that signature plus the whole
// IHDR chunk: 4 length, 4 name, 13 data and 4 checksum.
const std::string kPng =
    std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4\x89",
                33) +
    std::string(40, '\x22');
// The literal is split before "ftyp" because a hex escape takes every hex digit that follows, so
// the f would become part of \x18. The box size 0x18 covers 24 bytes, up to the last brand; the
// length of 28 also takes in the four zero bytes behind it.
const std::string kHeic = std::string("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00" "mif1heic\x00\x00\x00\x00", 28) +
                          std::string(100, '\x33');
const std::string kGif = gifBytes();
const std::string kPdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
const std::string kHtml = "<!DOCTYPE html>\n<html lang=\"de\"><head><title>Fehler 404</title></head></html>\n";
// Ten header bytes with zeros among them, hence the counted constructor again, then filler. A
// change to the literal needs a matching change to the count.
const std::string kZip = std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string(30, '\x44');

// Every entry below `folder`: a file's bytes and modification time, a
// folder's modification time.
std::map<std::string, std::string> snapshot(const TempFolder& folder) {
  // Two snapshots are equal only if names, bytes and times all agree, so comparing them also
  // catches a file rewritten with the same content.
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder.path())) {
    // Generic form gives forward slashes on every platform, so the key also serves as the name
    // handed to folder.read().
    const std::string name = fs::relative(e.path(), folder.path()).generic_string();
    const auto time = std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
    // A folder's time changes when an entry is created, removed or renamed in it, so even a
    // temporary file that is gone again by the end can show up as a difference.
    entries[name] = e.is_directory() ? "<folder> " + time : folder.read(name) + " @" + time;
  }
  // The recursive iterator yields only what lies below the root, so the root's own time is added
  // by hand. Without it, a file created and deleted at the top level would go unnoticed.
  entries["."] = std::to_string(fs::last_write_time(folder.path()).time_since_epoch().count());
  return entries;
}

// Runs the program with the temporary folder as its working directory. Relative operands such as
// "." or "Alben" therefore refer to the test's files, and a call without an operand checks that
// folder. Standard error is collected separately, so tests can require it to be empty or to hold
// an exact message.
Outcome check(const TempFolder& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TYPWACHT_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runIn(folder.path(), argv, environmentWith({{"COMSPEC", ""}}), kRunLimit, /*collectErrors=*/true);
}

// Splits the output at LF and parses each piece. The checks inside are EXPECT, since gtest's
// ASSERT macros can only be used in functions returning void. Empty output gives an empty vector,
// so a caller has to know there is a line before it uses front() or back().
std::vector<json> jsonLines(const std::string& out) {
  std::vector<json> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "the last line has no LF";
    // Leaving the loop here is necessary: npos + 1 wraps to 0, which would send the scan back to
    // the start of the output forever.
    if (end == std::string::npos) break;
    const std::string line = out.substr(at, end - at);
    // Lines end in LF alone on every platform, so a CR before it counts as a failure even though a
    // JSON parser would accept it as white space.
    EXPECT_FALSE(line.ends_with("\r")) << line;
    lines.push_back(json::parse(line));  // throws, and fails the test, on anything but JSON
    at = end + 1;
  }
  return lines;
}

// A phone's camera folder as it lands on a computer: Exif JPEGs and HEICs
// named right, a HEIC exported as .JPG, a screenshot PNG behind .JPG with
// its sidecar, a GIF with spaces in its name, macOS's ._ file, an empty
// picture of a transfer that broke off, and a subfolder.
void fillPhoneFolder(const TempFolder& folder) {
  // The expected counts in the tests follow from this set. Seven files are checked: IMG_0001 to
  // IMG_0005, Urlaub and Strand. Two of them are right, four carry the wrong extension and one is
  // empty. The two sidecars are counted apart, and notiz.txt is not counted. Adding a file here
  // changes the totals in each test that uses the folder.
  folder.write("IMG_0001.JPG", kExifJpeg);
  folder.write("IMG_0002.HEIC", kHeic);
  folder.write("IMG_0003.JPG", kHeic);
  folder.write("IMG_0004.JPG", kPng);
  folder.write("IMG_0004.JPG.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  folder.write("IMG_0004.JPG.json", "{\"title\": \"Bildschirmfoto\"}");
  folder.write("IMG_0005.JPG", "");
  folder.write("Urlaub am Meer.jpg", kGif);
  // Starts with a dot, so runs without --hidden pass over it, although its name ends in .JPG and
  // its four bytes are no JPEG.
  folder.write("._IMG_0001.JPG", std::string("\x00\x05\x16\x07", 4));
  folder.write("notiz.txt", "Einkaufsliste");
  fs::create_directory(folder / "Alben");
  // Reached only with -r or when Alben is named as an operand.
  folder.write("Alben/Strand.png", kExifJpeg);
}

TEST(ExtendedCheck, PhoneFolderDryRunSaysWhatWouldBeDoneAndLeavesEverythingAsItWas) {
  TempFolder folder;
  fillPhoneFolder(folder);
  // Has to be taken after the folder is filled and before the run, since it holds modification
  // times as well as content.
  const auto before = snapshot(folder);

  const Outcome run = check(folder, {"-n", "-r"});

  EXPECT_EQ(snapshot(folder), before);
  // A dry run counts pending work as something left: four renames are outstanding and one empty
  // file stays, so the status is 1 although nothing failed.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // The new extension follows the letter case of the old one: .JPG becomes .PNG, while .jpg
  // becomes .gif. Sidecars come directly after their picture and keep their own ending, so
  // IMG_0004.JPG.xmp becomes IMG_0004.PNG.xmp. Files of the folder itself come before those of its
  // subfolder, and the two files in order appear only in the totals: 2 + 4 + 1 = 7. The closing
  // command drops -n, keeps -r and names the folder.
  EXPECT_EQ(run.out, native("./IMG_0003.JPG: HEIF, würde umbenannt in ./IMG_0003.HEIC" + kEol +
                         "./IMG_0004.JPG: PNG, würde umbenannt in ./IMG_0004.PNG" + kEol +
                         "./IMG_0004.JPG.json: Begleitdatei von ./IMG_0004.JPG, würde umbenannt in ./IMG_0004.PNG.json" +
                         kEol +
                         "./IMG_0004.JPG.xmp: Begleitdatei von ./IMG_0004.JPG, würde umbenannt in ./IMG_0004.PNG.xmp" +
                         kEol + "./IMG_0005.JPG: leer, belassen" + kEol +
                         "./Urlaub am Meer.jpg: GIF, würde umbenannt in ./Urlaub am Meer.gif" + kEol +
                         "./Alben/Strand.png: JPEG, würde umbenannt in ./Alben/Strand.jpg" + kEol +
                         "Probelauf, geprüft: 7 - in Ordnung: 2, würden umbenannt: 4, würden gelöscht: 0, belassen: 1 "
                         "(leer: 1), Begleitdateien würden umbenannt: 2" +
                         kEol + "Zum Ausführen: typwacht -r ." + kEol));
}

// A phone export walked without -r says that its subfolders were not
// walked; a dry run ends with the command that does what it showed, quoted
// for the shell; neither hint is in the JSON.
TEST(ExtendedCheck, HintsSayHowToApplyADryRunAndThatRWalksSubfolders) {
  TempFolder folder;
  fs::create_directories(folder / "Mein Export/DCIM/100APPLE");
  folder.write("Mein Export/DCIM/100APPLE/IMG_0001.JPG", kPng);
  folder.write("Mein Export/liesmich.txt", "kein Bild");
#ifdef _WIN32
  // The test's command line is joined as it stands: the name is quoted in it.
  const std::string quotedExport = "\"Mein Export\"";
  // Operand and quoted form are the same here, while the branch for other systems needs two
  // spellings.
  const std::string operand = quotedExport;
#else
  const std::string quotedExport = "'Mein Export'";
  // The arguments are passed on as a vector without a shell, so the space needs no quotes here;
  // only the printed command does.
  const std::string operand = "Mein Export";
#endif
  // The only picture lies two folders further down, so the count is 0 and the status 0, and the
  // hint is the one sign that something was passed over.
  const Outcome flat = check(folder, {operand});
  EXPECT_EQ(flat.status, 0);
  EXPECT_EQ(flat.out, "Geprüft: 0 - in Ordnung: 0, umbenannt: 0, gelöscht: 0, belassen: 0" + kEol +
                          "Mein Export: kein Bild zu prüfen, aber Unterordner; mit -r werden auch sie geprüft" + kEol);
  // Bundled short options: the suggested command has to take the n out of -nr and keep the r.
  const Outcome preview = check(folder, {"-nr", operand});
  EXPECT_EQ(preview.status, 1);
  EXPECT_TRUE(preview.out.ends_with("würden umbenannt: 1, würden gelöscht: 0, belassen: 0" + kEol +
                                    "Zum Ausführen: typwacht -r " + quotedExport + kEol))
      << preview.out;
  // The variable hides the type alias json for the rest of this test. The call also shows that an
  // option is accepted after the operand.
  const Outcome json = check(folder, {"-n", "--json", operand, "-r"});
  EXPECT_EQ(json.out.find("Zum"), std::string::npos) << json.out;
  // Not a dry run, but without -r it finds nothing to rename, so the picture is still mislabelled
  // for the run that follows.
  EXPECT_EQ(check(folder, {"--json", operand}).out.find("Unterordner"), std::string::npos);
  // What the hint said, done: and nothing is left to hint at.
  const Outcome done = check(folder, {"-r", operand});
  EXPECT_EQ(done.status, 0);
  EXPECT_TRUE(folder.exists("Mein Export/DCIM/100APPLE/IMG_0001.PNG"));
  EXPECT_EQ(done.out.find("Zum"), std::string::npos) << done.out;
  // The rename has been done, so this dry run has nothing to propose and prints no command.
  EXPECT_EQ(check(folder, {"-n", "-r", operand}).out.find("Zum"), std::string::npos);
  // Without an operand the command names the folder: typwacht alone is the
  // classic run.
  TempFolder here;
  // The leading dash makes the name look like an option. Both calls below are dry runs, so the
  // file keeps this name for the second one.
  here.write("-bild.jpg", kPng);
  EXPECT_TRUE(check(here, {"-n"}).out.ends_with("Zum Ausführen: typwacht ." + kEol));
  // The "--" has to appear in the suggested command too; without it the name would be read as
  // options when the command is pasted.
  EXPECT_TRUE(check(here, {"-n", "--", "-bild.jpg"}).out.ends_with("Zum Ausführen: typwacht -- -bild.jpg" + kEol));
}

TEST(ExtendedCheck, PhoneFolderRunRenamesByContentAndASecondRunRenamesNothing) {
  TempFolder folder;
  fillPhoneFolder(folder);

  // With --delete-empty the empty picture is removed instead of left, which turns the status from
  // 1 in the plain dry run to 0 here.
  const Outcome run = check(folder, {".", "-r", "--delete-empty"});

  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0) << run.out;  // nothing left for a person
  EXPECT_EQ(run.out, native("./IMG_0003.JPG: HEIF, umbenannt in ./IMG_0003.HEIC" + kEol +
                         "./IMG_0004.JPG: PNG, umbenannt in ./IMG_0004.PNG" + kEol +
                         "./IMG_0004.JPG.json: Begleitdatei von ./IMG_0004.JPG, umbenannt in ./IMG_0004.PNG.json" + kEol +
                         "./IMG_0004.JPG.xmp: Begleitdatei von ./IMG_0004.JPG, umbenannt in ./IMG_0004.PNG.xmp" + kEol +
                         "./IMG_0005.JPG: leer, gelöscht" + kEol +
                         "./Urlaub am Meer.jpg: GIF, umbenannt in ./Urlaub am Meer.gif" + kEol +
                         "./Alben/Strand.png: JPEG, umbenannt in ./Alben/Strand.jpg" + kEol +
                         "Geprüft: 7 - in Ordnung: 2, umbenannt: 4, gelöscht: 1, belassen: 0, Begleitdateien umbenannt: 2" +
                         kEol));
  // Only the top level is listed, in byte order, which puts capitals before notiz.txt.
  // IMG_0005.JPG is missing because it was deleted; the dot-file and the note are still there
  // under their old names.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"._IMG_0001.JPG", "Alben", "IMG_0001.JPG", "IMG_0002.HEIC",
                                                      "IMG_0003.HEIC", "IMG_0004.PNG", "IMG_0004.PNG.json",
                                                      "IMG_0004.PNG.xmp", "Urlaub am Meer.gif", "notiz.txt"}));
  // The bytes are compared as well as the names, to show that a rename moves the content unchanged
  // and that picture and sidecar still belong together.
  EXPECT_EQ(folder.read("IMG_0004.PNG"), kPng);
  EXPECT_EQ(folder.read("IMG_0004.PNG.xmp"), "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  EXPECT_EQ(folder.read("Alben/Strand.jpg"), kExifJpeg);

  // The second run is a real one, without -n, so equal snapshots mean that it found nothing to do,
  // not that it was kept from doing it.
  const auto after = snapshot(folder);
  const Outcome again = check(folder, {"-r", "-v"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(snapshot(folder), after);
  // With -v the files in order are listed too. Six remain of the seven, since the empty one is
  // gone, and the renamed sidecars need no mention.
  EXPECT_EQ(again.out, native("./IMG_0001.JPG: JPEG, in Ordnung" + kEol + "./IMG_0002.HEIC: HEIF, in Ordnung" + kEol +
                           "./IMG_0003.HEIC: HEIF, in Ordnung" + kEol + "./IMG_0004.PNG: PNG, in Ordnung" + kEol +
                           "./Urlaub am Meer.gif: GIF, in Ordnung" + kEol + "./Alben/Strand.jpg: JPEG, in Ordnung" + kEol +
                           "Geprüft: 6 - in Ordnung: 6, umbenannt: 0, gelöscht: 0, belassen: 0" + kEol));
}

TEST(ExtendedCheck, JsonLinesAreReadByAJsonParserLineByLine) {
  TempFolder folder;
  fillPhoneFolder(folder);
  const auto before = snapshot(folder);

  // Operands are handled in the order given, so Alben/Strand.png comes first. It appears only
  // once, because "." without -r does not go down into Alben.
  const Outcome run = check(folder, {"--json", "-n", "Alben", "."});

  EXPECT_EQ(snapshot(folder), before);
  EXPECT_EQ(run.status, 1);
  const std::vector<json> lines = jsonLines(run.out);
  // Seven pictures, two sidecars and the summary make ten lines. This is an ASSERT because the
  // loop at the end indexes the expected list by the actual size and would otherwise run past its
  // end.
  ASSERT_EQ(lines.size(), 10u) << run.out;
  // Unlike the text report without -v, JSON also lists files that are in order. In a dry run
  // "renamed" counts the renames that would be made, and "dry_run" tells the two apart. Sidecars
  // have no type of their own, hence null, and are not part of "checked".
  const std::vector<json> expected{
      nativeJson(R"({"path": "Alben/Strand.png", "type": "jpeg", "action": "would-rename", "new_path": "Alben/Strand.jpg"})"),
      nativeJson(R"({"path": "./IMG_0001.JPG", "type": "jpeg", "action": "ok"})"),
      nativeJson(R"({"path": "./IMG_0002.HEIC", "type": "heif", "action": "ok"})"),
      nativeJson(R"({"path": "./IMG_0003.JPG", "type": "heif", "action": "would-rename", "new_path": "./IMG_0003.HEIC"})"),
      nativeJson(R"({"path": "./IMG_0004.JPG", "type": "png", "action": "would-rename", "new_path": "./IMG_0004.PNG"})"),
      nativeJson(R"({"path": "./IMG_0004.JPG.json", "type": null, "action": "would-rename",
                      "new_path": "./IMG_0004.PNG.json", "sidecar_of": "./IMG_0004.JPG"})"),
      nativeJson(R"({"path": "./IMG_0004.JPG.xmp", "type": null, "action": "would-rename",
                      "new_path": "./IMG_0004.PNG.xmp", "sidecar_of": "./IMG_0004.JPG"})"),
      nativeJson(R"({"path": "./IMG_0005.JPG", "type": "empty", "action": "left", "reason": "empty"})"),
      nativeJson(R"({"path": "./Urlaub am Meer.jpg", "type": "gif", "action": "would-rename",
                      "new_path": "./Urlaub am Meer.gif"})"),
      nativeJson(R"({"summary": {"checked": 7, "ok": 2, "renamed": 4, "deleted": 0, "left": 1, "skipped": 0,
                      "folders_left": 0, "reasons": {"empty": 1}, "sidecars": {"renamed": 2, "left": 0}},
                      "dry_run": true, "interrupted": false})"),
  };
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
}

// A downloads folder: things that are no pictures behind picture names, a
// picture whose right name is taken in another letter case, one that is
// right, one that is mislabelled.
void fillDownloads(const TempFolder& folder) {
  folder.write("rechnung.jpg", kPdf);
  folder.write("seite.jpeg", kHtml);
  folder.write("fotos.jpg", kZip);
  folder.write("bild.jpg", kPng);
  // The extra bytes make this file differ from bild.jpg, so the test can tell whether a rename has
  // overwritten it.
  folder.write("BILD.png", kPng + "another");
  folder.write("foto.gif", kExifJpeg);
  folder.write("logo.png", kPng);
  folder.write("download.jpg", "");
  folder.write("liesmich.txt", "not a picture's name: not mentioned");
}

TEST(ExtendedCheck, DownloadsFolderLeavesWhatIsNoPictureAndNamesTakenInAnotherCase) {
  TempFolder folder;
  fillDownloads(folder);
  const Outcome run = check(folder, {"-v", "."});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // Eight files are checked: two in order, one renamed and five left, namely three of unknown
  // content, one empty and one whose name is taken. The wanted name ./bild.png is refused because
  // of ./BILD.png even where the file system would let both exist.
  EXPECT_EQ(run.out, native("./BILD.png: PNG, in Ordnung" + kEol +
                         "./bild.jpg: PNG, nicht umbenannt: ./bild.png ist schon vergeben (an ./BILD.png)" + kEol +
                         "./download.jpg: leer, belassen" + kEol + "./foto.gif: JPEG, umbenannt in ./foto.jpg" + kEol +
                         "./fotos.jpg: unbekannter Inhalt (ZIP), belassen" + kEol + "./logo.png: PNG, in Ordnung" + kEol +
                         "./rechnung.jpg: unbekannter Inhalt (PDF), belassen" + kEol +
                         "./seite.jpeg: unbekannter Inhalt (HTML), belassen" + kEol +
                         "Geprüft: 8 - in Ordnung: 2, umbenannt: 1, gelöscht: 0, belassen: 5 (unbekannter Inhalt: 3, "
                         "leer: 1, Name vergeben: 1)" +
                         kEol));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"BILD.png", "bild.jpg", "download.jpg", "foto.jpg", "fotos.jpg",
                                                      "liesmich.txt", "logo.png", "rechnung.jpg", "seite.jpeg"}));
  EXPECT_EQ(folder.read("BILD.png"), kPng + "another");
  EXPECT_EQ(folder.read("rechnung.jpg"), kPdf);

  const auto after = snapshot(folder);
  // Again a real run: what was left the first time has to be left again with the same reasons, and
  // no file may be touched.
  const Outcome again = check(folder, {"--json"});
  EXPECT_EQ(snapshot(folder), after);
  const std::vector<json> lines = jsonLines(again.out);
  // Guards the calls to back() below, which are undefined on an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["summary"]["renamed"], 0);
  EXPECT_EQ(lines.back()["summary"]["reasons"], json::parse(R"({"unknown-type": 3, "empty": 1, "name-taken": 1})"));
  for (const json& line : lines) {
    // The summary line has no "path", and operator[] on a const json must not be given a missing
    // key, so contains() has to come first.
    if (line.contains("path") && line["path"] == native("./bild.jpg")) {
      // The record names the extension the content calls for although no rename took place, and
      // "taken_by" gives the other file in its actual spelling.
      EXPECT_EQ(line["new_path"], native("./bild.png"));
      EXPECT_EQ(line["taken_by"], native("./BILD.png"));
      EXPECT_EQ(line["reason"], "name-taken");
    }
  }
}

TEST(ExtendedCheck, ExitStatusSaysWhetherSomethingIsLeftForAPerson) {
  // Status 0 means nothing is left to do, 1 that something was left or a dry run found work, and 2
  // that an operand or option was wrong. The 2 takes precedence: with "fehlt" and a.jpg, the
  // second file is still renamed but the status stays 2.
  static const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {"all in order", {{"a.jpg", kExifJpeg}, {"b.png", kPng}}, {"."}, 0},
      {"everything renamed", {{"a.jpg", kPng}, {"b.png", kGif}}, {"."}, 0},
      {"an empty file deleted", {{"leer.jpg", ""}}, {"--delete-empty", "."}, 0},
      {"no picture at all", {{"liesmich.txt", "x"}}, {"."}, 0},
      {"an empty file left", {{"leer.jpg", ""}}, {"."}, 1},
      {"unknown content", {{"a.jpg", kPdf}}, {"."}, 1},
      {"a dry run that would rename", {{"a.jpg", kPng}}, {"-n"}, 1},
      {"a dry run that would delete", {{"leer.jpg", ""}}, {"-n", "--delete-empty"}, 1},
      {"a dry run with nothing to do", {{"a.jpg", kExifJpeg}}, {"-n"}, 0},
      {"a missing operand, the other still checked", {{"a.jpg", kPng}}, {"fehlt", "a.jpg"}, 2},
      {"a usage error", {{"a.jpg", kPng}}, {"--bunt", "."}, 2},
      {"a raw file named as an operand", {{"IMG_1234.CR2", "II\x2A" + std::string(1, '\0') + "\x10"}}, {"IMG_1234.CR2"}, 0},
      {"a video's name on no video, a raw one's on a PNG", {{"clip.MOV", "Notiz"}, {"IMG_1.DNG", kPng}}, {"."}, 0},
      {"a glob over right pictures, their sidecars and notes",
       {{"a.jpg", kExifJpeg}, {"a.jpg.xmp", "<x/>"}, {"b.png", kPng}, {"notiz.txt", "x"}, {"leer.txt", ""}},
       {"a.jpg", "a.jpg.xmp", "b.png", "leer.txt", "notiz.txt"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, since most runs rename or delete and would otherwise change the
    // next case's input.
    TempFolder folder;
    for (const auto& [name, content] : c.files) folder.write(name, content);
    const Outcome run = check(folder, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
  }
  TempFolder folder;
  folder.write("a.jpg", kPng);
  const Outcome run = check(folder, {"fehlt", "a.jpg"});
  EXPECT_EQ(run.err, "typwacht: \u201Efehlt\u201C: nicht gefunden" + kEol);
  // A file named as an operand is shown as it was typed, without the "./" that files found through
  // "." carry. The missing operand is not part of the count of 1.
  EXPECT_EQ(run.out, "a.jpg: PNG, umbenannt in a.png" + kEol +
                         "Geprüft: 1 - in Ordnung: 0, umbenannt: 1, gelöscht: 0, belassen: 0" + kEol);
  // A camera's raw file is TIFF inside, and in order under its own name.
  folder.write("IMG_1234.CR2", std::string("II\x2A\x00\x10\x00\x00\x00" "CR\x02\x00", 12));
  const Outcome raw = check(folder, {"--json", "IMG_1234.CR2"});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(jsonLines(raw.out).front(), json::parse(R"({"path": "IMG_1234.CR2", "type": "cr2", "action": "ok"})"));
  EXPECT_TRUE(folder.exists("IMG_1234.CR2"));
  // A usage error touches nothing.
  EXPECT_TRUE(folder.exists("a.png"));
  // The option is rejected before any checking starts, so standard output stays empty, without
  // even a summary.
  const Outcome usage = check(folder, {"-q", "."});
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err, "typwacht: unbekannte Option \u201E-q\u201C (Hilfe: typwacht --help)" + kEol);
}

// Paths are shown as find shows them for the operand given, dot-files and
// dot-folders only with --hidden.
TEST(ExtendedCheck, PathsFollowTheOperandAndHiddenEntriesNeedHidden) {
  TempFolder folder;
  fs::create_directory(folder / "Bilder");
  folder.write("Bilder/a.jpg", kPng);
  folder.write("Bilder/.versteckt.jpg", kPng);
  fs::create_directory(folder / "Bilder/.cache");
  folder.write("Bilder/.cache/b.jpg", kPng);
  // The first operand gets a separator added by the program, so its expected path goes through
  // native(). The other two already contain their slash, which is kept as typed on every platform.
  for (const auto& [operand, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Bilder", native("Bilder/a.jpg")}, {"Bilder/", "Bilder/a.jpg"}, {"Bilder/a.jpg", "Bilder/a.jpg"}}) {
    const Outcome run = check(folder, {"-n", "-r", operand});
    // Everything before the first colon is the path, which works because these relative names
    // contain none. The runs are dry, so all three operands meet the same files.
    EXPECT_EQ(run.out.substr(0, run.out.find(':')), shown) << operand;
    EXPECT_EQ(run.out.find("versteckt"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(".cache"), std::string::npos) << run.out;
  }
  const Outcome hidden = check(folder, {"-n", "-r", "--hidden", "Bilder"});
  EXPECT_NE(hidden.out.find(native("Bilder/.versteckt.jpg: PNG, würde umbenannt in Bilder/.versteckt.png")),
            std::string::npos)
      << hidden.out;
  EXPECT_NE(hidden.out.find(native("Bilder/.cache/b.jpg: PNG")), std::string::npos) << hidden.out;
  // An operand named with a dot is checked anyway: it was asked for.
  const Outcome named = check(folder, {"-n", "Bilder/.versteckt.jpg"});
  EXPECT_NE(named.out.find("Bilder/.versteckt.jpg: PNG, würde"), std::string::npos) << named.out;
}

#ifndef _WIN32
// Names with control bytes or invalid UTF-8 are never written raw; JSON
// keeps their bytes in base64. (Windows names can hold neither.)
TEST(ExtendedCheck, UnsafeNamesAreQuotedInTextAndKeptWholeInJson) {
  TempFolder folder;
  // \xE9 opens a three-byte UTF-8 sequence, but a dot follows, so the name is invalid UTF-8. The
  // escape and the line feed before it are valid UTF-8 but would act on a terminal or split a
  // line.
  const std::string name = "Steuer\x1B[2J\n\xE9.jpg";
  folder.write(name, kPng);
  const Outcome run = check(folder, {"-n"});
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
  // The $'...' form lets a shell read the printed name back to the exact bytes, and the new name
  // is quoted in the same way.
  EXPECT_NE(run.out.find("$'./Steuer\\e[2J\\n\\xE9.jpg': PNG, würde umbenannt in $'./Steuer\\e[2J\\n\\xE9.png'"),
            std::string::npos)
      << run.out;
  const std::vector<json> lines = jsonLines(check(folder, {"-n", "--json"}).out);
  // One picture and the summary. A line feed written raw from the name would break the record in
  // two and make the parser fail.
  ASSERT_EQ(lines.size(), 2u);
  // The escape and the line feed survive through JSON's own escapes. Only the invalid byte is
  // lost, replaced by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(lines[0]["path"], "./Steuer\x1B[2J\n\xEF\xBF\xBD.jpg");
  // Covers the whole shown path including "./": 18 bytes, which give 24 base64 characters without
  // padding.
  EXPECT_EQ(lines[0]["path_bytes"], "Li9TdGV1ZXIbWzJKCukuanBn");
}
#endif

}  // namespace
}  // namespace tw
