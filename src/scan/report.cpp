#include "scan/report.h"

#include <nlohmann/json.hpp>

#include "core/table_rows.h"
#include "os/fd.h"
#include "os/utf8.h"
#include "scan/language.h"
#include "scan/names.h"

namespace tw::scan {

namespace {

class DescriptorSink final : public Sink {
 public:
  DescriptorSink(int fd, bool eachLine, SinkClock clock) : fd_(fd), eachLine_(eachLine), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  }
  ~DescriptorSink() override { flush(); }

  bool write(std::string_view line) override {
    if (failed_) {
      // Kept with the rest the output did not take.
      buffer_.append(line);
      return false;
    }
    if (buffer_.empty()) since_ = clock_();
    buffer_.append(line);
    if (eachLine_ || buffer_.size() >= kPiece) return flush();
    return keepUp();
  }

  bool flush() override {
    if (failed_) return false;
    if (buffer_.empty()) return true;
    if (os::writeAll(fd_, buffer_) != FileError::kNone) {
      // Kept, so that it can be told elsewhere.
      failed_ = true;
      return false;
    }
    buffer_.clear();
    return true;
  }

  bool keepUp() override {
    if (!failed_ && !buffer_.empty() && clock_() - since_ >= kLineWait) return flush();
    return !failed_;
  }

  std::string_view unwritten() const override { return failed_ ? std::string_view(buffer_) : std::string_view(); }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  int fd_;
  bool eachLine_;
  SinkClock clock_;
  std::chrono::steady_clock::time_point since_{};  // when the oldest line buffered was written
  bool failed_ = false;
  std::string buffer_;
};

// Every fact about a reason, in the order of Reason. The texts are the
// catalogues' msgids, translated where they are used. In them,
// "{new_path}" stands for the row's new path, "{taken_by}" for the name
// that holds the wanted one where it is spelt otherwise, and "{error}" for
// the system's words for its refusal.
struct ReasonRow {
  Reason reason;
  std::string_view word;   // in JSON
  std::string_view label;  // in the summary's count of the rows left for it
  // What the text report says was found in a file it did not read (in a
  // folder's row after "folder"); empty where no such row has the reason.
  std::string_view unread;
  // Why a file left was not renamed or deleted, after "not renamed:" or
  // "not deleted:"; empty: the row only says that it was left, as what was
  // found tells why.
  std::string_view notDone;
};

constexpr std::array kReasonTable{
    ReasonRow{Reason::kNone, "", "", "", ""},
    ReasonRow{Reason::kUnknownType, "unknown-type", trLater("unknown content"), "", ""},
    ReasonRow{Reason::kEmpty, "empty", trLater("empty"), "", ""},
    ReasonRow{Reason::kNameTaken, "name-taken", trLater("name taken"), "",
              trLater("{new_path} is already taken{taken_by}")},
    ReasonRow{Reason::kChangedMeanwhile, "changed-meanwhile", trLater("changed meanwhile"), "",
              trLater("another file stands under the name now")},
    ReasonRow{Reason::kRefused, "refused", trLater("refused"), "", trLater("refused by the system ({error})")},
    ReasonRow{Reason::kNameTooLong, "name-too-long", trLater("name too long"), "",
              trLater("the new name would be too long")},
    ReasonRow{Reason::kUnreadable, "unreadable", trLater("unreadable"), trLater("unreadable ({error})"), ""},
    ReasonRow{Reason::kForeignExtension, "foreign-extension", trLater("foreign extension"), "",
              trLater("the extension is not one for pictures")},
    ReasonRow{Reason::kNotAPicture, "not-a-picture", trLater("not a picture"), "", ""},
    ReasonRow{Reason::kAmbiguous, "ambiguous", trLater("ambiguous"), "",
              trLater("the name belongs to another picture too")},
    ReasonRow{Reason::kLink, "link", trLater("link"), trLater("symbolic link"), trLater("a symbolic link")},
    ReasonRow{Reason::kSpecial, "special", trLater("not a regular file"), trLater("not a regular file"), ""},
    ReasonRow{Reason::kGone, "gone", trLater("gone"), trLater("no longer there"), ""},
};
static_assert(rowsInOrder(kReasonTable, &ReasonRow::reason, kReasonCount), "one row per Reason, in its order");
static_assert(wordsDistinct(kReasonTable, &ReasonRow::word), "a JSON word names one reason");

const ReasonRow& factsOf(Reason reason) { return kReasonTable[static_cast<std::size_t>(reason)]; }

// Every fact about an action, in the order of Action.
struct ActionRow {
  Action action;
  std::string_view word;             // in JSON
  std::string_view text;             // in the text report (a msgid); kLeft's gives way to the reason's notDone
  bool needsAnEye;                   // shown without -v
  bool examined;                     // a picture row counts as checked
  std::size_t Tally::*count;         // what a picture row counts in
  std::size_t Tally::*sidecarCount;  // what a sidecar row counts in; nullptr: nothing
};

constexpr std::array kActionTable{
    ActionRow{Action::kOk, "ok", trLater("in order"), false, true, &Tally::ok, nullptr},
    ActionRow{Action::kRenamed, "renamed", trLater("renamed to {new_path}"), true, true, &Tally::renamed,
              &Tally::sidecarsRenamed},
    ActionRow{Action::kDeleted, "deleted", trLater("deleted"), true, true, &Tally::deleted, nullptr},
    ActionRow{Action::kLeft, "left", trLater("left"), true, true, &Tally::left, &Tally::sidecarsLeft},
    ActionRow{Action::kSkipped, "skipped", trLater("skipped"), false, false, &Tally::skipped, nullptr},
    ActionRow{Action::kWouldRename, "would-rename", trLater("would be renamed to {new_path}"), true, true,
              &Tally::renamed, &Tally::sidecarsRenamed},
    ActionRow{Action::kWouldDelete, "would-delete", trLater("would be deleted"), true, true, &Tally::deleted, nullptr},
};
static_assert(rowsInOrder(kActionTable, &ActionRow::action, kActionCount), "one row per Action, in its order");
static_assert(wordsDistinct(kActionTable, &ActionRow::word), "a JSON word names one action");

const ActionRow& factsOf(Action action) { return kActionTable[static_cast<std::size_t>(action)]; }

// What was found, as JSON's "type" and the text report (a msgid) say it. A
// picture says its type's word and label instead; an empty word is null,
// and an empty text gives way to the reason's `unread`.
struct FoundRow {
  Found found;
  std::string_view word;
  std::string_view text;
};

constexpr std::array kFoundTable{
    FoundRow{Found::kPicture, "", ""},
    FoundRow{Found::kEmpty, "empty", trLater("empty")},
    FoundRow{Found::kUnknown, "unknown", trLater("unknown content")},
    FoundRow{Found::kNotRead, "", ""},
};
static_assert(rowsInOrder(kFoundTable, &FoundRow::found, static_cast<std::size_t>(Found::kNotRead) + 1),
              "one row per Found, in its order");

const FoundRow& factsOf(Found found) { return kFoundTable[static_cast<std::size_t>(found)]; }

// A text of the tables, translated, with the row's facts put in.
std::string filledIn(std::string_view msgid, const Row& row) {
  const std::string newPath = shownName(row.newPath);
  std::string takenBy;
  if (!row.takenBy.empty() && row.takenBy != row.newPath)
    takenBy = filled(tr(" (by {taken_by})"), {{"taken_by", shownName(row.takenBy)}});
  return filled(tr(msgid), {{"new_path", newPath}, {"taken_by", takenBy}, {"error", errorText(row.error)}});
}

std::string foundText(const Row& row) {
  if (!row.sidecarOf.empty()) return filled(tr("sidecar of {picture}"), {{"picture", shownName(row.sidecarOf)}});
  if (row.found == Found::kPicture) return std::string(tr(typeLabel(row.type)));
  const std::string_view found = factsOf(row.found).text;
  if (row.found == Found::kUnknown && row.plain != PlainKind::kNone)
    return filled(tr("{found} ({kind})"), {{"found", tr(found)}, {"kind", tr(plainKindLabel(row.plain))}});
  if (!found.empty()) return std::string(tr(found));
  std::string_view unread = factsOf(row.reason).unread;
  if (unread.empty()) unread = factsOf(Reason::kUnreadable).unread;
  if (row.folder) return filled(tr("folder {state}"), {{"state", filledIn(unread, row)}});
  return filledIn(unread, row);
}

std::string actionText(const Row& row) {
  const std::string_view notDone = factsOf(row.reason).notDone;
  if (row.action != Action::kLeft || notDone.empty()) return filledIn(factsOf(row.action).text, row);
  return filled(row.found == Found::kEmpty ? tr("not deleted: {why}") : tr("not renamed: {why}"),
                {{"why", filledIn(notDone, row)}});
}

// "label: N, label: N" for each reason counted, in the table's order.
std::string countsByReason(const std::array<std::size_t, kReasonCount>& counts) {
  std::string text;
  for (const ReasonRow& reason : kReasonTable) {
    const std::size_t n = counts[static_cast<std::size_t>(reason.reason)];
    if (n == 0 || reason.reason == Reason::kNone) continue;
    text += (text.empty() ? "" : ", ") + std::string(tr(reason.label)) + ": " + std::to_string(n);
  }
  return text;
}

// A path as a JSON string, and its raw bytes beside it when it is no UTF-8.
void putPath(nlohmann::ordered_json& object, const char* key, const std::string& path) {
  object[key] = path;
  if (!os::isValidUtf8(path)) object[std::string(key) + "_bytes"] = base64(path);
}

// One JSON line. The library escapes only the C0 controls in strings; DEL
// and the C1 controls (U+0080 to U+009F, which a terminal may take for the
// start of a sequence) are escaped too, so that no control of a name is
// ever written raw, and a JSON parser reads the same string back.
std::string dumped(const nlohmann::ordered_json& object) {
  // No indent keeps the object on one line, and UTF-8 is not turned into ASCII escapes. With
  // `replace` a name of invalid bytes gives replacement characters, where the default handler
  // would throw.
  const std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The dump is valid UTF-8: C2 always starts a character there.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte != 0x7F && !c1) {
      line += text[i];
      continue;
    }
    const unsigned point = c1 ? static_cast<unsigned char>(text[++i]) : byte;
    static constexpr char kHex[] = "0123456789abcdef";
    line += "\\u00";
    line += kHex[point >> 4];
    line += kHex[point & 0xF];
  }
  return line;
}

class TextReport final : public Report {
 public:
  TextReport(Sink& sink, bool verbose, std::string_view lineEnd) : sink_(sink), verbose_(verbose), lineEnd_(lineEnd) {}
  bool row(const Row& row) override {
    if (!writes(row.action)) return true;
    return sink_.write(textLine(row) + lineEnd_);
  }
  bool writes(Action action) const override { return verbose_ || factsOf(action).needsAnEye; }
  bool summary(const Tally& tally, bool dryRun, const Ending& ending) override {
    std::string text;
    if (ending.early()) text += textEnding(ending) + lineEnd_;
    text += textSummary(tally, dryRun) + lineEnd_;
    return sink_.write(text) && sink_.flush();
  }
  bool hints(const Hints& hints) override {
    const std::string text = hintLines(hints, lineEnd_);
    return text.empty() || (sink_.write(text) && sink_.flush());
  }
  bool handOn() override { return sink_.flush(); }
  bool keepUp() override { return sink_.keepUp(); }
  std::string_view unwritten() const override { return sink_.unwritten(); }

 private:
  Sink& sink_;
  bool verbose_;
  std::string lineEnd_;
};

class JsonReport final : public Report {
 public:
  explicit JsonReport(Sink& sink) : sink_(sink) {}
  bool row(const Row& row) override { return sink_.write(jsonLine(row) + "\n"); }
  bool summary(const Tally& tally, bool dryRun, const Ending& ending) override {
    return sink_.write(jsonSummary(tally, dryRun, ending) + "\n") && sink_.flush();
  }
  bool handOn() override { return sink_.flush(); }
  bool keepUp() override { return sink_.keepUp(); }
  std::string_view unwritten() const override { return sink_.unwritten(); }

 private:
  Sink& sink_;
};

}  // namespace

std::unique_ptr<Sink> makeDescriptorSink(int fd, bool eachLine, SinkClock clock) {
  return std::make_unique<DescriptorSink>(fd, eachLine, std::move(clock));
}

std::unique_ptr<Sink> makeOutputSink(int fd) { return makeDescriptorSink(fd, os::isTerminal(fd)); }

std::string_view actionWord(Action action) { return factsOf(action).word; }

std::string_view reasonWord(Reason reason) { return factsOf(reason).word; }

void Tally::count(const Row& row) {
  const std::size_t reason = static_cast<std::size_t>(row.reason);
  if (row.folder) {
    ++foldersLeft;
    ++folderReasons[reason];
    return;
  }
  const ActionRow& action = factsOf(row.action);
  if (!row.sidecarOf.empty()) {
    if (action.sidecarCount != nullptr) ++(this->*action.sidecarCount);
    return;
  }
  ++(this->*action.count);
  if (action.examined) ++checked;
  if (row.action == Action::kLeft) ++reasons[reason];
}

std::string_view errorText(FileError error) {
  switch (error) {
    case FileError::kNone: return tr("no error");
    case FileError::kNotFound: return tr("not found");
    case FileError::kPathNotFound: return tr("path not found");
    case FileError::kAccessRefused: return tr("permission denied");
    case FileError::kReadOnly: return tr("read-only");
    case FileError::kSharingConflict: return tr("in use by another program");
    case FileError::kIsDirectory: return tr("a folder");
    case FileError::kExists: return tr("name already taken");
    case FileError::kNoSpace: return tr("disk full");
    case FileError::kNoMemory: return tr("out of memory");
    case FileError::kIoError: return tr("input/output error");
    case FileError::kNameTooLong: return tr("name too long");
    case FileError::kInvalidName: return tr("invalid name");
    case FileError::kOther: break;
  }
  return tr("system error");
}

std::string textLine(const Row& row) {
  std::string line = shownName(row.path) + ": " + foundText(row) + ", " + actionText(row);
  if (!row.nowAt.empty())
    line += filled(row.nowAtExamined ? tr("; the file itself stands under {path} now")
                                     : tr("; the file another program had put under the name stands under {path} now"),
                   {{"path", shownName(row.nowAt)}});
  return line;
}

std::string hintLines(const Hints& hints, std::string_view lineEnd) {
  std::string text;
  if (hints.wouldChange)
    text +=
        filled(tr("To do it: {command}"),
               {{"command", hints.command ? std::string_view(*hints.command) : tr("the same command without -n")}}) +
        std::string(lineEnd);
  if (hints.unwalked.size() == 1)
    text += filled(tr("{folder}: no picture to check, but subfolders; -r checks them too"),
                   {{"folder", shownName(hints.unwalked.front())}}) +
            std::string(lineEnd);
  else if (hints.unwalked.size() > 1)
    text += filled(tr("{count} folders with no picture to check, but with subfolders; -r checks them too"),
                   {{"count", std::to_string(hints.unwalked.size())}}) +
            std::string(lineEnd);
  return text;
}

std::string textSummary(const Tally& tally, bool dryRun) {
  const auto count = [](std::string_view msgid, std::size_t n) {
    return filled(tr(msgid), {{"count", std::to_string(n)}});
  };
  std::string text =
      filled(dryRun ? tr("Dry run, checked: {checked} - in order: {ok}") : tr("Checked: {checked} - in order: {ok}"),
             {{"checked", std::to_string(tally.checked)}, {"ok", std::to_string(tally.ok)}});
  text += ", " + count(dryRun ? trLater("would be renamed: {count}") : trLater("renamed: {count}"), tally.renamed);
  text += ", " + count(dryRun ? trLater("would be deleted: {count}") : trLater("deleted: {count}"), tally.deleted);
  text += ", " + count(trLater("left: {count}"), tally.left);
  if (const std::string reasons = countsByReason(tally.reasons); !reasons.empty()) text += " (" + reasons + ")";
  if (tally.foldersLeft > 0)
    text += ", " + count(trLater("folders left: {count}"), tally.foldersLeft) + " (" +
            countsByReason(tally.folderReasons) + ")";
  if (tally.skipped > 0) text += ", " + count(trLater("skipped: {count}"), tally.skipped);
  if (tally.sidecarsRenamed > 0)
    text += ", " + count(dryRun ? trLater("sidecars would be renamed: {count}") : trLater("sidecars renamed: {count}"),
                         tally.sidecarsRenamed);
  if (tally.sidecarsLeft > 0) text += ", " + count(trLater("sidecars left: {count}"), tally.sidecarsLeft);
  return text;
}

std::string jsonLine(const Row& row) {
  nlohmann::ordered_json object;
  putPath(object, "path", row.path);
  const std::string_view type = row.found == Found::kPicture ? typeWord(row.type) : factsOf(row.found).word;
  object["type"] = type.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(type);
  if (row.found == Found::kUnknown && row.plain != PlainKind::kNone) object["content"] = plainKindWord(row.plain);
  object["action"] = actionWord(row.action);
  if (!row.newPath.empty()) putPath(object, "new_path", row.newPath);
  if (!row.takenBy.empty()) putPath(object, "taken_by", row.takenBy);
  if (row.reason != Reason::kNone) object["reason"] = reasonWord(row.reason);
  if (!row.sidecarOf.empty()) putPath(object, "sidecar_of", row.sidecarOf);
  if (!row.nowAt.empty()) {
    putPath(object, "now_at", row.nowAt);
    object["now_at_is"] = row.nowAtExamined ? "examined" : "other";
  }
  if (row.folder) object["folder"] = true;
  return dumped(object);
}

// The name of the signal that stopped the check, as JSON gives it.
std::string_view signalName(StopRequest stop) {
  switch (stop) {
    case StopRequest::kNone: break;
    case StopRequest::kInterrupt: return "SIGINT";
    case StopRequest::kTerminate: return "SIGTERM";
    case StopRequest::kHangUp: return "SIGHUP";
    case StopRequest::kQuit: return "SIGQUIT";
  }
  return "";
}

std::string textEnding(const Ending& ending) {
  if (ending.outOfMemory) return std::string(tr("Stopped (out of memory), so far:"));
  if (ending.stop == StopRequest::kNone) return "";
  if (ending.stop == StopRequest::kInterrupt) return std::string(tr("Stopped (Ctrl+C), so far:"));
  return filled(tr("Stopped ({signal}), so far:"), {{"signal", signalName(ending.stop)}});
}

std::string jsonSummary(const Tally& tally, bool dryRun, const Ending& ending) {
  // Files and folders left alike, by their reason.
  nlohmann::ordered_json reasons = nlohmann::ordered_json::object();
  for (const ReasonRow& reason : kReasonTable) {
    const auto r = static_cast<std::size_t>(reason.reason);
    if (reason.reason != Reason::kNone && tally.reasons[r] + tally.folderReasons[r] > 0)
      reasons[std::string(reason.word)] = tally.reasons[r] + tally.folderReasons[r];
  }
  nlohmann::ordered_json summary;
  summary["checked"] = tally.checked;
  summary["ok"] = tally.ok;
  summary["renamed"] = tally.renamed;
  summary["deleted"] = tally.deleted;
  summary["left"] = tally.left;
  summary["skipped"] = tally.skipped;
  summary["folders_left"] = tally.foldersLeft;
  summary["reasons"] = std::move(reasons);
  summary["sidecars"] = {{"renamed", tally.sidecarsRenamed}, {"left", tally.sidecarsLeft}};
  nlohmann::ordered_json object;
  object["summary"] = std::move(summary);
  object["dry_run"] = dryRun;
  object["interrupted"] = ending.stop != StopRequest::kNone;
  if (ending.stop != StopRequest::kNone) object["signal"] = signalName(ending.stop);
  if (ending.outOfMemory) object["out_of_memory"] = true;
  return dumped(object);
}

std::unique_ptr<Report> makeTextReport(Sink& sink, bool verbose, std::string_view lineEnd) {
  return std::make_unique<TextReport>(sink, verbose, lineEnd);
}

std::unique_ptr<Report> makeJsonReport(Sink& sink) { return std::make_unique<JsonReport>(sink); }

}  // namespace tw::scan
