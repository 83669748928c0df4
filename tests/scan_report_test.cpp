// The rows and the summary of the extended check, as text and as JSON.
#include "scan/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "scan/names.h"
#include "texts.h"

namespace tw::scan {
namespace {

using nlohmann::json;

// Builds rows by hand, with no file touched, and checks how they are told: one at a time through
// textLine and jsonLine, and counted in a Tally through textSummary and jsonSummary. One test runs
// a whole text report into a Sink that collects its output. Text is compared to the letter, since
// the wording is what is tested; JSON is mostly parsed first, so that spacing and the order of
// keys are free. Rows that are no recognised picture are filled in field by field, and what stays
// unset keeps the default of Row.
Row picture(std::string path, PictureType type, Action action, Reason reason = Reason::kNone, std::string newPath = {}) {
  Row row;
  row.path = std::move(path);
  row.found = Found::kPicture;
  row.type = type;
  row.action = action;
  row.reason = reason;
  row.newPath = std::move(newPath);
  return row;
}

TEST(ScanReport, TextLinesSayWhatWasFoundAndWhatWasDone) {
  Row empty;
  empty.path = "./leer.jpg";
  empty.found = Found::kEmpty;
  empty.action = Action::kLeft;
  empty.reason = Reason::kEmpty;
  Row pdf;
  pdf.path = "Downloads/rechnung.jpg";
  pdf.found = Found::kUnknown;
  pdf.plain = PlainKind::kPdf;
  pdf.action = Action::kLeft;
  pdf.reason = Reason::kUnknownType;
  // No found is set here: a link is told by its reason alone, without a word on content.
  Row link;
  link.path = "./l.jpg";
  link.action = Action::kSkipped;
  link.reason = Reason::kLink;
  Row unreadable;
  unreadable.path = "./x.jpg";
  unreadable.action = Action::kLeft;
  unreadable.reason = Reason::kUnreadable;
  unreadable.error = FileError::kAccessRefused;
  // With sidecarOf set, the line names the picture the file belongs to instead of a type.
  Row sidecar;
  sidecar.path = "./IMG_0001.JPG.xmp";
  sidecar.sidecarOf = "./IMG_0001.JPG";
  sidecar.action = Action::kRenamed;
  sidecar.newPath = "./IMG_0001.PNG.xmp";
  // Copied only after empty is complete. With empty content a refusal is worded as a failed
  // deletion, "nicht gelöscht", and the error supplies the cause in brackets.
  Row deleteRefused = empty;
  deleteRefused.reason = Reason::kRefused;
  deleteRefused.error = FileError::kReadOnly;
  // Both paths hold a line break, so the old and the new name must each go through shownName for
  // the row to stay on one line.
  Row escaped = picture("./a\nb.jpg", PictureType::kGif, Action::kRenamed, Reason::kNone, "./a\nb.gif");
  Row gone;
  gone.path = "./weg.jpg";
  gone.action = Action::kSkipped;
  gone.reason = Reason::kGone;
  // Keeps the action, reason and error of the unreadable file; the folder flag alone turns "nicht
  // lesbar" into "Ordner nicht lesbar".
  Row folder = unreadable;
  folder.path = "Bilder/privat";
  folder.folder = true;
  // The name in the way differs from the wanted one only in case, so the line adds it in brackets;
  // otherwise the reader would look for a spelling that is not in the folder.
  Row caseTwin = picture("./img_0011.jpg", PictureType::kPng, Action::kLeft, Reason::kNameTaken, "./img_0011.png");
  caseTwin.takenBy = "./IMG_0011.PNG";
  // Here takenBy equals newPath, and the line must not say the same name twice.
  Row sameSpelling = picture("./bild.gif", PictureType::kPng, Action::kLeft, Reason::kNameTaken, "./bild.png");
  sameSpelling.takenBy = "./bild.png";
  Row notes;
  notes.path = "notiz.txt";
  notes.found = Found::kUnknown;
  notes.plain = PlainKind::kText;
  notes.action = Action::kSkipped;
  notes.reason = Reason::kNotAPicture;
  // Has the same type and reason as the IMG_1234.CR2 row below, which is left: a skipped row ends
  // in "übersprungen" without the reason, a left one spells it out.
  const Row raw = picture("IMG_1.CR2", PictureType::kTiff, Action::kSkipped, Reason::kForeignExtension);
  Row folderGone = gone;
  folderGone.path = "./alt";
  folderGone.action = Action::kLeft;
  folderGone.folder = true;

  // The rows are copied into the table, so each must be complete before this point.
  static const struct {
    Row row;
    std::string line;
  } cases[] = {
      {picture("./a.jpg", PictureType::kJpeg, Action::kOk), "./a.jpg: JPEG, in Ordnung"},
      {picture("./IMG_0001.JPG", PictureType::kPng, Action::kRenamed, Reason::kNone, "./IMG_0001.PNG"),
       "./IMG_0001.JPG: PNG, umbenannt in ./IMG_0001.PNG"},
      {picture("Bilder/Urlaub am Meer.jpg", PictureType::kGif, Action::kWouldRename, Reason::kNone,
               "Bilder/Urlaub am Meer.gif"),
       "Bilder/Urlaub am Meer.jpg: GIF, würde umbenannt in Bilder/Urlaub am Meer.gif"},
      {picture("./bild.jpg", PictureType::kPng, Action::kLeft, Reason::kNameTaken, "./bild.png"),
       "./bild.jpg: PNG, nicht umbenannt: ./bild.png ist schon vergeben"},
      {caseTwin, "./img_0011.jpg: PNG, nicht umbenannt: ./img_0011.png ist schon vergeben (an ./IMG_0011.PNG)"},
      {sameSpelling, "./bild.gif: PNG, nicht umbenannt: ./bild.png ist schon vergeben"},
      {notes, "notiz.txt: unbekannter Inhalt (Text), übersprungen"},
      {raw, "IMG_1.CR2: TIFF, übersprungen"},
      {picture("./b.jpg", PictureType::kWebp, Action::kLeft, Reason::kChangedMeanwhile, "./b.webp"),
       "./b.jpg: WebP, nicht umbenannt: inzwischen steht eine andere Datei unter dem Namen"},
      {picture("IMG_1234.CR2", PictureType::kTiff, Action::kLeft, Reason::kForeignExtension),
       "IMG_1234.CR2: TIFF, nicht umbenannt: die Endung ist keine für Bilder"},
      {picture("./c.gif", PictureType::kJxl, Action::kLeft, Reason::kNameTooLong, "./c.jxl"),
       "./c.gif: JPEG XL, nicht umbenannt: der neue Name wäre zu lang"},
      {empty, "./leer.jpg: leer, belassen"},
      {deleteRefused, "./leer.jpg: leer, nicht gelöscht: vom System verweigert (schreibgeschützt)"},
      {pdf, "Downloads/rechnung.jpg: unbekannter Inhalt (PDF), belassen"},
      {link, "./l.jpg: symbolischer Verweis, übersprungen"},
      {unreadable, "./x.jpg: nicht lesbar (Zugriff verweigert), belassen"},
      {sidecar, "./IMG_0001.JPG.xmp: Begleitdatei von ./IMG_0001.JPG, umbenannt in ./IMG_0001.PNG.xmp"},
      {escaped, shownName("./a\nb.jpg") + ": GIF, umbenannt in " + shownName("./a\nb.gif")},
      {gone, "./weg.jpg: nicht mehr da, übersprungen"},
      {folder, "Bilder/privat: Ordner nicht lesbar (Zugriff verweigert), belassen"},
      {folderGone, "./alt: Ordner nicht mehr da, belassen"},
  };
  // textLine gives the line without its ending; the report adds that.
  for (const auto& c : cases) EXPECT_EQ(textLine(c.row), c.line);
}

// Files in order and skipped ones only with -v; the summary comes last, and
// after Ctrl-C says so.
TEST(ScanReport, TheTextReportShowsWhatNeedsAnEyeAndEndsWithTheSummary) {
  // Joins whatever is written with nothing in between, so the line endings in text are those the
  // report wrote itself. It reports success each time, which is why row and summary are expected
  // to return true.
  struct Collect : Sink {
    std::string text;
    bool write(std::string_view line) override {
      text += line;
      return true;
    }
    bool flush() override { return true; }
  };
  const Row ok = picture("./a.jpg", PictureType::kJpeg, Action::kOk);
  const Row renamed = picture("./b.jpg", PictureType::kPng, Action::kRenamed, Reason::kNone, "./b.png");
  Row skipped;
  skipped.path = "./l.jpg";
  skipped.action = Action::kSkipped;
  skipped.reason = Reason::kLink;
  // Each round has its own sink and tally, so nothing adds up across them. The verbose round is
  // also the interrupted one, which covers both endings.
  for (const bool verbose : {false, true}) {
    Collect sink;
    // The line ending is handed in; "\r\n" shows that it is used for the rows, the notice of the
    // early end and the summary alike.
    const auto report = makeTextReport(sink, verbose, "\r\n");
    Tally tally;
    // The type is spelled out because the pointers differ: &ok is a const Row*, &skipped a Row*,
    // and a bare braced list could not be deduced from both.
    for (const Row* row : std::initializer_list<const Row*>{&ok, &renamed, &skipped}) {
      // Counting is the caller's part, since the report gets the tally only for its summary. The
      // skipped row counts even when its line is not shown.
      tally.count(*row);
      ASSERT_TRUE(report->row(*row));
    }
    Ending ending;
    if (verbose) ending.stop = StopRequest::kInterrupt;
    ASSERT_TRUE(report->summary(tally, false, ending));
    // Geprüft is 2, the one in order and the one renamed; the skipped link stands beside that sum,
    // not in it.
    const std::string summary = "Geprüft: 2 - in Ordnung: 1, umbenannt: 1, gelöscht: 0, belassen: 0, übersprungen: 1\r\n";
    if (verbose) {
      EXPECT_EQ(sink.text, textLine(ok) + "\r\n" + textLine(renamed) + "\r\n" + textLine(skipped) + "\r\n" +
                               "Abgebrochen (Strg+C), bis hierher:\r\n" + summary);
    } else {
      EXPECT_EQ(sink.text, textLine(renamed) + "\r\n" + summary);
    }
  }
}

// The six checked are a, b, c, d, the unknown one and the empty one: 1 in order, 1 to rename, 1 to
// delete and 3 left. The link, the sidecars and the folders each have counts of their own, outside
// the six.
TEST(ScanReport, TheSummaryCountsPicturesAndTheirReasonsSidecarsAndFoldersApart) {
  Tally tally;
  tally.count(picture("a", PictureType::kJpeg, Action::kOk));
  tally.count(picture("b", PictureType::kPng, Action::kWouldRename, Reason::kNone, "b.png"));
  tally.count(picture("c", PictureType::kPng, Action::kLeft, Reason::kNameTaken, "c.png"));
  tally.count(picture("d", PictureType::kPng, Action::kLeft, Reason::kNameTaken, "d.png"));
  Row unknown;
  unknown.found = Found::kUnknown;
  unknown.action = Action::kLeft;
  unknown.reason = Reason::kUnknownType;
  tally.count(unknown);
  Row empty;
  empty.found = Found::kEmpty;
  empty.action = Action::kWouldDelete;
  tally.count(empty);
  Row link;
  link.action = Action::kSkipped;
  link.reason = Reason::kLink;
  tally.count(link);
  Row sidecar;
  sidecar.sidecarOf = "b";
  sidecar.action = Action::kWouldRename;
  tally.count(sidecar);
  // The sidecar is left for kNameTaken too, yet "Name vergeben" stays at 2, from c and d: reasons
  // of sidecars do not enter those of the pictures.
  sidecar.action = Action::kLeft;
  sidecar.reason = Reason::kNameTaken;
  tally.count(sidecar);
  Row folder;
  folder.folder = true;
  folder.action = Action::kLeft;
  folder.reason = Reason::kUnreadable;
  tally.count(folder);
  // Counted twice on purpose: with the vanished one below this gives 3 folders left, 2 unreadable
  // and 1 gone.
  tally.count(folder);
  folder.reason = Reason::kGone;
  tally.count(folder);

  // What would be renamed or deleted is counted like what was; the dry run flag changes the
  // wording.
  EXPECT_EQ(textSummary(tally, true),
            "Probelauf, geprüft: 6 - in Ordnung: 1, würden umbenannt: 1, würden gelöscht: 1, belassen: 3 "
            "(unbekannter Inhalt: 1, Name vergeben: 2), Ordner belassen: 3 (nicht lesbar: 2, verschwunden: 1), "
            "übersprungen: 1, Begleitdateien würden umbenannt: 1, Begleitdateien belassen: 1");
  const json summary = json::parse(jsonSummary(tally, true, Ending{}));
  // Here the keys stay "renamed" and "deleted" and dry_run tells the difference. Unlike the text,
  // reasons holds those of files and folders in one object: 1 + 2 from files, 2 + 1 from folders.
  // The skipped link adds none.
  EXPECT_EQ(summary, json::parse(R"({"summary": {"checked": 6, "ok": 1, "renamed": 1, "deleted": 1, "left": 3,
      "skipped": 1, "folders_left": 3, "reasons": {"unknown-type": 1, "name-taken": 2, "unreadable": 2, "gone": 1},
      "sidecars": {"renamed": 1, "left": 1}},
      "dry_run": true, "interrupted": false})"));
  Ending interrupted;
  interrupted.stop = StopRequest::kInterrupt;
  EXPECT_EQ(json::parse(jsonSummary(Tally{}, false, interrupted))["interrupted"], true);
  // With nothing counted, reasons is still there as an empty object; a missing key would read as
  // null and fail.
  EXPECT_EQ(json::parse(jsonSummary(Tally{}, false, interrupted))["summary"]["reasons"], json::object());
}

// How an early end is told: by the signal that asked for it, or by the
// shortage of memory.
TEST(ScanReport, AnEarlyEndSaysWhatEndedIt) {
  // Lack of memory is no interruption: it sets out_of_memory while interrupted stays false and no
  // signal is named. With neither, the text is empty.
  static const struct {
    StopRequest stop;
    bool outOfMemory;
    const char* text;
    const char* json;
  } cases[] = {
      {StopRequest::kNone, false, "", R"({"interrupted": false})"},
      {StopRequest::kInterrupt, false, "Abgebrochen (Strg+C), bis hierher:", R"({"interrupted": true, "signal": "SIGINT"})"},
      {StopRequest::kTerminate, false, "Abgebrochen (SIGTERM), bis hierher:",
       R"({"interrupted": true, "signal": "SIGTERM"})"},
      {StopRequest::kHangUp, false, "Abgebrochen (SIGHUP), bis hierher:", R"({"interrupted": true, "signal": "SIGHUP"})"},
      {StopRequest::kQuit, false, "Abgebrochen (SIGQUIT), bis hierher:", R"({"interrupted": true, "signal": "SIGQUIT"})"},
      {StopRequest::kNone, true, "Abgebrochen (zu wenig Speicher), bis hierher:",
       R"({"interrupted": false, "out_of_memory": true})"},
  };
  for (const auto& c : cases) {
    Ending ending;
    ending.stop = c.stop;
    ending.outOfMemory = c.outOfMemory;
    EXPECT_EQ(textEnding(ending), c.text);
    json summary = json::parse(jsonSummary(Tally{}, false, ending));
    // Once these two keys are gone, only the ending is left, and comparing the whole object also
    // catches a key too many, such as a signal where none came.
    summary.erase("summary");
    summary.erase("dry_run");
    EXPECT_EQ(summary, json::parse(c.json)) << c.text;
  }
}

// Optional fields are left out when they do not apply, while type is there in each case and null
// for what was not read. Whole objects are compared, so an added field fails as a missing one
// does; the folder's error, for one, must not show up.
TEST(ScanReport, JsonRowsHoldTheFieldsScriptsRelyOn) {
  Row pdf;
  pdf.path = "./r.jpg";
  pdf.found = Found::kUnknown;
  pdf.plain = PlainKind::kPdf;
  pdf.action = Action::kLeft;
  pdf.reason = Reason::kUnknownType;
  Row link;
  link.path = "./l.jpg";
  link.action = Action::kSkipped;
  link.reason = Reason::kLink;
  Row sidecar;
  sidecar.path = "./I.JPG.xmp";
  sidecar.sidecarOf = "./I.JPG";
  sidecar.action = Action::kRenamed;
  sidecar.newPath = "./I.PNG.xmp";
  Row folder;
  folder.path = "Bilder/privat";
  folder.folder = true;
  folder.action = Action::kLeft;
  folder.reason = Reason::kUnreadable;
  folder.error = FileError::kAccessRefused;
  // taken_by carries the spelling that is in the way, new_path the one that was wanted.
  Row twin = picture("./d.jpg", PictureType::kPng, Action::kLeft, Reason::kNameTaken, "./d.png");
  twin.takenBy = "./D.PNG";
  static const struct {
    Row row;
    const char* expected;
  } cases[] = {
      {picture("./a.jpg", PictureType::kJpeg, Action::kOk), R"({"path": "./a.jpg", "type": "jpeg", "action": "ok"})"},
      {picture("./b.jpg", PictureType::kAvif, Action::kRenamed, Reason::kNone, "./b.avif"),
       R"({"path": "./b.jpg", "type": "avif", "action": "renamed", "new_path": "./b.avif"})"},
      {picture("./c.jpg", PictureType::kHeif, Action::kLeft, Reason::kNameTaken, "./c.heic"),
       R"({"path": "./c.jpg", "type": "heif", "action": "left", "new_path": "./c.heic", "reason": "name-taken"})"},
      {twin, R"({"path": "./d.jpg", "type": "png", "action": "left", "new_path": "./d.png", "taken_by": "./D.PNG",
                 "reason": "name-taken"})"},
      {pdf, R"({"path": "./r.jpg", "type": "unknown", "content": "pdf", "action": "left", "reason": "unknown-type"})"},
      {link, R"({"path": "./l.jpg", "type": null, "action": "skipped", "reason": "link"})"},
      {sidecar,
       R"({"path": "./I.JPG.xmp", "type": null, "action": "renamed", "new_path": "./I.PNG.xmp", "sidecar_of": "./I.JPG"})"},
      {folder, R"({"path": "Bilder/privat", "type": null, "action": "left", "reason": "unreadable", "folder": true})"},
      {picture("./a\nb\x1B.jpg", PictureType::kGif, Action::kWouldRename, Reason::kNone, "./a\nb\x1B.gif"),
       R"({"path": "./a\nb\u001b.jpg", "type": "gif", "action": "would-rename", "new_path": "./a\nb\u001b.gif"})"},
  };
  for (const auto& c : cases) {
    const std::string line = jsonLine(c.row);
    // One row is one line, so a line break in a path must come out escaped. This has to be checked
    // before parsing, which undoes the escapes.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(json::parse(line), json::parse(c.expected)) << line;
  }
}

// The words scripts match on, each as it is documented: every reason, every
// action and every type a row can have.
TEST(ScanReport, JsonWordsAreTheDocumentedOnes) {
  static const struct {
    Reason reason;
    const char* word;
  } reasons[] = {
      {Reason::kUnknownType, "unknown-type"},
      {Reason::kEmpty, "empty"},
      {Reason::kNameTaken, "name-taken"},
      {Reason::kChangedMeanwhile, "changed-meanwhile"},
      {Reason::kRefused, "refused"},
      {Reason::kNameTooLong, "name-too-long"},
      {Reason::kUnreadable, "unreadable"},
      {Reason::kForeignExtension, "foreign-extension"},
      {Reason::kNotAPicture, "not-a-picture"},
      {Reason::kAmbiguous, "ambiguous"},
      {Reason::kLink, "link"},
      {Reason::kSpecial, "special"},
      {Reason::kGone, "gone"},
  };
  // Ties the table to the enum's count: when kReasonCount grows, this fails until the new reason
  // has its word here.
  EXPECT_EQ(std::size(reasons), kReasonCount - 1);  // every one but kNone
  for (const auto& c : reasons) {
    Row row;
    // Left and not skipped, because the summary lists a reason for what was left; a skipped link
    // adds none in the summary test above.
    row.action = Action::kLeft;
    row.reason = c.reason;
    EXPECT_EQ(json::parse(jsonLine(row))["reason"], c.word);
    Tally tally;
    tally.count(row);
    // The inner pair of a string and a value makes this an object, as {"empty": 1}. The same word
    // must serve the row and the summary.
    EXPECT_EQ(json::parse(jsonSummary(tally, false, Ending{}))["summary"]["reasons"], json({{c.word, 1}}));
  }
  // kNone has no word, so the key is absent and not null.
  EXPECT_FALSE(json::parse(jsonLine(Row{})).contains("reason"));

  static const struct {
    Action action;
    const char* word;
  } actions[] = {
      {Action::kOk, "ok"},
      {Action::kRenamed, "renamed"},
      {Action::kDeleted, "deleted"},
      {Action::kLeft, "left"},
      {Action::kSkipped, "skipped"},
      {Action::kWouldRename, "would-rename"},
      {Action::kWouldDelete, "would-delete"},
  };
  // No "- 1" here, since each action has a word, the one for files in order included.
  EXPECT_EQ(std::size(actions), kActionCount);
  for (const auto& c : actions) {
    Row row;
    row.action = c.action;
    EXPECT_EQ(json::parse(jsonLine(row))["action"], c.word);
  }

  // The word is held as json and not as text so that the last case can expect null. In the last
  // three cases the type is the same, kUnknown, and found alone decides between "empty", "unknown"
  // and null.
  static const struct {
    Found found;
    PictureType type;
    json word;
  } types[] = {
      {Found::kPicture, PictureType::kJpeg, "jpeg"},
      {Found::kPicture, PictureType::kGif, "gif"},
      {Found::kPicture, PictureType::kPng, "png"},
      {Found::kPicture, PictureType::kWebp, "webp"},
      {Found::kPicture, PictureType::kBmp, "bmp"},
      {Found::kPicture, PictureType::kTiff, "tiff"},
      {Found::kPicture, PictureType::kHeif, "heif"},
      {Found::kPicture, PictureType::kAvif, "avif"},
      {Found::kPicture, PictureType::kJxl, "jxl"},
      {Found::kEmpty, PictureType::kUnknown, "empty"},
      {Found::kUnknown, PictureType::kUnknown, "unknown"},
      {Found::kNotRead, PictureType::kUnknown, nullptr},
  };
  for (const auto& c : types) {
    Row row;
    row.found = c.found;
    row.type = c.type;
    EXPECT_EQ(json::parse(jsonLine(row))["type"], c.word) << c.word;
  }
}

// A name that is no UTF-8 is a valid JSON string with U+FFFD, and its bytes
// come along in base64, so that nothing is lost.
TEST(ScanReport, NamesThatAreNoUtf8KeepTheirBytesInBase64) {
  Row row = picture("./lat\xE9.jpg", PictureType::kGif, Action::kRenamed, Reason::kNone, "./lat\xE9.gif");
  row.sidecarOf = "";
  const json parsed = json::parse(jsonLine(row));
  // 0xE9 would open a longer sequence, but a dot follows, so this one byte becomes one U+FFFD,
  // written EF BF BD.
  EXPECT_EQ(parsed["path"], "./lat\xEF\xBF\xBD.jpg");
  // The whole path is encoded, "./" included, and not only the bytes that were replaced: 10 bytes
  // give 16 characters, the last two of them padding.
  EXPECT_EQ(parsed["path_bytes"], "Li9sYXTpLmpwZw==");
  EXPECT_EQ(parsed["new_path"], "./lat\xEF\xBF\xBD.gif");
  EXPECT_EQ(parsed["new_path_bytes"], "Li9sYXTpLmdpZg==");
  // A Windows name with an unpaired surrogate (WTF-8 inside) keeps it the
  // same way.
  const json surrogate = json::parse(jsonLine(picture("./s\xED\xA0\x80.jpg", PictureType::kJpeg, Action::kOk)));
  // Each of the three bytes ED A0 80 is replaced by itself, so one surrogate leaves three U+FFFD.
  // That could not be turned back, hence path_bytes.
  EXPECT_EQ(surrogate["path"], "./s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.jpg");
  EXPECT_EQ(surrogate["path_bytes"], "Li9z7aCALmpwZw==");
  // DEL and C1 controls, valid UTF-8 though they are, are escaped as C0 ones
  // are: never written raw, and read back the same.
  const std::string controls =
      jsonLine(picture("./a\x7F\xC2\x9B" "b\xC2\x80\xC2\xA0.jpg", PictureType::kJpeg, Action::kOk));
  // Searched in the raw line, because after parsing an escaped and an unescaped control look the
  // same.
  EXPECT_EQ(controls.find('\x7F'), std::string::npos) << controls;
  EXPECT_EQ(controls.find("\xC2\x9B"), std::string::npos) << controls;
  // NBSP is no control.
  EXPECT_NE(controls.find(R"(a\u007f\u009bb\u0080)" "\xC2\xA0.jpg"), std::string::npos) << controls;
  EXPECT_EQ(json::parse(controls)["path"], "./a\x7F\xC2\x9B" "b\xC2\x80\xC2\xA0.jpg");
  // The name is valid UTF-8 and the escapes lose nothing, so no bytes are added: path_bytes
  // depends on validity, not on escaping.
  EXPECT_FALSE(json::parse(controls).contains("path_bytes"));
  const json plain = json::parse(jsonLine(picture("./ü.jpg", PictureType::kJpeg, Action::kOk)));
  EXPECT_FALSE(plain.contains("path_bytes"));
}

}  // namespace
}  // namespace tw::scan
