// What the extended check tells: one row per file, then the summary; as the
// text report, in the user's language (scan/language.h), or as JSON Lines,
// whose words never change with the language.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os/file_error.h"
#include "os/interrupt.h"
#include "scan/hints.h"
#include "scan/picture_type.h"

namespace tw::scan {

// Where the report goes: whole lines, in order. A failed write stays
// failed, and the check stops.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view line) = 0;
  // Hands on what is buffered.
  virtual bool flush() = 0;
  // Hands on what has waited about kLineWait since it was written; the
  // check calls it between two files.
  virtual bool keepUp() { return true; }
  // Once a write failed: what it could not hand on (some of it may have
  // reached the output all the same).
  virtual std::string_view unwritten() const { return {}; }
};

// The longest a line waits in a sink's buffer while the check goes on
// (about: it is handed on at the next line or file after that).
inline constexpr std::chrono::milliseconds kLineWait{200};
using SinkClock = std::function<std::chrono::steady_clock::time_point()>;

// Standard output (or any descriptor): buffered, handed on after every
// line when `eachLine` (a terminal), else in large pieces, on flush, and
// once a line has waited kLineWait by `clock` (the steady clock when
// empty).
std::unique_ptr<Sink> makeDescriptorSink(int fd, bool eachLine, SinkClock clock = {});
// The sink of a report written to `fd`: line by line when it is a
// terminal, so that a person sees each line as it is made.
std::unique_ptr<Sink> makeOutputSink(int fd);

// What was found in the file. kNotRead: a link, a file that could not be
// read, a sidecar, a folder.
enum class Found : std::uint8_t { kPicture, kEmpty, kUnknown, kNotRead };

enum class Action : std::uint8_t { kOk, kRenamed, kDeleted, kLeft, kSkipped, kWouldRename, kWouldDelete };
inline constexpr std::size_t kActionCount = static_cast<std::size_t>(Action::kWouldDelete) + 1;

// Why a file (or a folder) was left or skipped. kNotAPicture: a file under
// a kept extension (a raw photo's, a video's) whose content is none of the
// table's types; kAmbiguous: a sidecar whose name two pictures would
// make, which goes with neither; kSpecial: a FIFO, socket or
// device named like a picture; kGone: the name went away between the
// folder read and the probe. Each has its words in the table of reasons in
// report.cpp, in this order.
enum class Reason : std::uint8_t {
  kNone,
  kUnknownType,
  kEmpty,
  kNameTaken,
  kChangedMeanwhile,
  kRefused,
  kNameTooLong,
  kUnreadable,
  kForeignExtension,
  kNotAPicture,
  kAmbiguous,
  kLink,
  kSpecial,
  kGone,
};
inline constexpr std::size_t kReasonCount = static_cast<std::size_t>(Reason::kGone) + 1;

std::string_view actionWord(Action action);  // the JSON word: "ok", "renamed", ... "would-delete"
std::string_view reasonWord(Reason reason);  // the JSON word: "unknown-type", ...; empty for kNone

struct Row {
  std::string path;  // as find prints it for the operand; raw bytes
  Found found = Found::kNotRead;
  PictureType type = PictureType::kUnknown;  // with kPicture
  PlainKind plain = PlainKind::kNone;        // with kUnknown: what it plainly is
  Action action = Action::kOk;
  Reason reason = Reason::kNone;
  std::string newPath;                 // renamed, would be, or the wanted name that is taken or too long
  // With kNameTaken: the path of the name that holds it, as the folder
  // spells it (IMG_0011.PNG for a wanted img_0011.png).
  std::string takenBy;
  std::string sidecarOf;               // a sidecar's row: the picture's path
  // A file the act had moved and could not put back, because another
  // program took the name meanwhile: the path it stands under now. Another
  // program's file, which stood under the name when the act came, unless
  // `nowAtExamined`: the examined file itself, whose act was refused.
  std::string nowAt;
  bool nowAtExamined = false;
  FileError error = FileError::kNone;  // the system's answer with kRefused, kUnreadable
  bool folder = false;                 // a folder that could not be walked: left, kUnreadable or kGone
};

// What the summary counts. Picture rows only in all but the sidecar and
// folder counts; with a dry run, renamed and deleted count what would be
// done.
struct Tally {
  std::size_t checked = 0;  // ok + renamed + deleted + left
  std::size_t ok = 0;
  std::size_t renamed = 0;
  std::size_t deleted = 0;
  std::size_t left = 0;
  std::size_t skipped = 0;
  std::array<std::size_t, kReasonCount> reasons{};  // of the picture rows left
  std::size_t sidecarsRenamed = 0;
  std::size_t sidecarsLeft = 0;
  std::size_t foldersLeft = 0;
  std::array<std::size_t, kReasonCount> folderReasons{};  // of the folders left

  void count(const Row& row);
};

// How the check ended before its end, as the summary tells it.
struct Ending {
  StopRequest stop = StopRequest::kNone;  // a signal (Ctrl-C, SIGTERM ...) stopped it between two files
  bool outOfMemory = false;               // memory ran short
  bool early() const { return stop != StopRequest::kNone || outOfMemory; }
};

class Report {
 public:
  virtual ~Report() = default;
  // False when the output cannot be written.
  virtual bool row(const Row& row) = 0;
  // Whether row() writes anything of a row with this action: a row it
  // passes over is only counted, and need not be made whole.
  virtual bool writes(Action action) const {
    static_cast<void>(action);
    return true;
  }
  virtual bool summary(const Tally& tally, bool dryRun, const Ending& ending) = 0;
  // Hands on every line made so far: the check calls it before each rename
  // or deletion, and before it reads a folder. False when the output cannot
  // be written.
  virtual bool handOn() { return true; }
  // Hands on what has waited long enough (Sink::keepUp).
  virtual bool keepUp() { return true; }
  // What the output could not take (Sink::unwritten).
  virtual std::string_view unwritten() const { return {}; }
  // The hints after the summary, where the report gives them (the text
  // report does, JSON does not). False when the output cannot be written.
  virtual bool hints(const Hints& hints) {
    static_cast<void>(hints);
    return true;
  }
};

// The text report: a line for every row that needs a person's eye
// (every row with `verbose`), paths in their shownName form, each line
// ended by `lineEnd`; then the summary line and the hints.
std::unique_ptr<Report> makeTextReport(Sink& sink, bool verbose, std::string_view lineEnd);

// JSON Lines: an object for every row, then the summary object; LF on
// every system.
std::unique_ptr<Report> makeJsonReport(Sink& sink);

// One text line of a row and of the summary, without the line end.
std::string textLine(const Row& row);
std::string textSummary(const Tally& tally, bool dryRun);
// The hints' lines, each ended by `lineEnd`; empty when there are none.
std::string hintLines(const Hints& hints, std::string_view lineEnd);
// One JSON line of a row and of the summary, without the line end.
std::string jsonLine(const Row& row);
std::string jsonSummary(const Tally& tally, bool dryRun, const Ending& ending);
// The line before the summary of a check that ended early ("Abgebrochen
// (Strg+C), bis hierher:"); empty for one that ran to its end.
std::string textEnding(const Ending& ending);

// The words for a refusal of the system ("permission denied"), in the
// user's language.
std::string_view errorText(FileError error);

}  // namespace tw::scan
