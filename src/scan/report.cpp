#include "scan/report.h"

#include <nlohmann/json.hpp>

#include "os/fd.h"
#include "scan/names.h"

namespace tw::scan {

namespace {

class DescriptorSink final : public Sink {
 public:
  DescriptorSink(int fd, bool eachLine) : fd_(fd), eachLine_(eachLine) {}
  ~DescriptorSink() override { flush(); }

  bool write(std::string_view line) override {
    if (failed_) return false;
    buffer_.append(line);
    if (eachLine_ || buffer_.size() >= kPiece) return flush();
    return true;
  }

  bool flush() override {
    if (!failed_ && os::writeAll(fd_, buffer_) != FileError::kNone) failed_ = true;
    buffer_.clear();
    return !failed_;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  int fd_;
  bool eachLine_;
  bool failed_ = false;
  std::string buffer_;
};

constexpr std::array<std::string_view, kReasonCount> kReasonWords{
    "",         "unknown-type",      "empty", "name-taken", "changed-meanwhile", "refused", "name-too-long",
    "unreadable", "foreign-extension", "link",  "special",    "gone",
};

constexpr std::array<std::string_view, kReasonCount> kReasonLabels{
    "",           "unbekannter Inhalt", "leer",    "Name vergeben", "inzwischen geändert", "verweigert",
    "Name zu lang", "nicht lesbar",     "fremde Endung", "Verweis",  "keine reguläre Datei", "verschwunden",
};

// Files in order and files skipped need no one's eye.
bool isShownWithoutVerbose(const Row& row) { return row.action != Action::kOk && row.action != Action::kSkipped; }

std::string foundText(const Row& row) {
  if (!row.sidecarOf.empty()) return "Begleitdatei von " + shownName(row.sidecarOf);
  switch (row.found) {
    case Found::kPicture: return std::string(typeLabel(row.type));
    case Found::kEmpty: return "leer";
    case Found::kUnknown:
      if (row.plain != PlainKind::kNone) return "unbekannter Inhalt (" + std::string(plainKindLabel(row.plain)) + ")";
      return "unbekannter Inhalt";
    case Found::kNotRead: break;
  }
  switch (row.reason) {
    case Reason::kLink: return "symbolischer Verweis";
    case Reason::kSpecial: return "keine reguläre Datei";
    case Reason::kGone: return "nicht mehr da";
    default: return "nicht lesbar (" + std::string(errorText(row.error)) + ")";
  }
}

std::string actionText(const Row& row) {
  const bool deleting = row.found == Found::kEmpty;
  const std::string notDone = deleting ? "nicht gelöscht: " : "nicht umbenannt: ";
  switch (row.action) {
    case Action::kOk: return "in Ordnung";
    case Action::kRenamed: return "umbenannt in " + shownName(row.newPath);
    case Action::kWouldRename: return "würde umbenannt in " + shownName(row.newPath);
    case Action::kDeleted: return "gelöscht";
    case Action::kWouldDelete: return "würde gelöscht";
    case Action::kSkipped: return "übersprungen";
    case Action::kLeft: break;
  }
  switch (row.reason) {
    case Reason::kNameTaken: return notDone + shownName(row.newPath) + " ist schon vergeben";
    case Reason::kChangedMeanwhile: return notDone + "inzwischen steht eine andere Datei unter dem Namen";
    case Reason::kRefused: return notDone + "vom System verweigert (" + std::string(errorText(row.error)) + ")";
    case Reason::kNameTooLong: return notDone + "der neue Name wäre zu lang";
    case Reason::kForeignExtension: return notDone + "die Endung ist keine für Bilder";
    case Reason::kLink: return notDone + "ein symbolischer Verweis";
    default: return "belassen";
  }
}

// A path as a JSON string, and its raw bytes beside it when it is no UTF-8.
void putPath(nlohmann::ordered_json& object, const char* key, const std::string& path) {
  object[key] = path;
  if (!isValidUtf8(path)) object[std::string(key) + "_bytes"] = base64(path);
}

// One JSON line. The library escapes only the C0 controls in strings; DEL
// and the C1 controls (U+0080 to U+009F, which a terminal may take for the
// start of a sequence) are escaped too, so that no control of a name is
// ever written raw, and a JSON parser reads the same string back.
std::string dumped(const nlohmann::ordered_json& object) {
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
  TextReport(Sink& sink, bool verbose, std::string_view lineEnd)
      : sink_(sink), verbose_(verbose), lineEnd_(lineEnd) {}
  bool row(const Row& row) override {
    if (!verbose_ && !isShownWithoutVerbose(row)) return true;
    return sink_.write(textLine(row) + lineEnd_);
  }
  bool summary(const Tally& tally, bool dryRun, bool interrupted) override {
    std::string text;
    if (interrupted) text += "Abgebrochen (Strg+C), bis hierher:" + lineEnd_;
    text += textSummary(tally, dryRun) + lineEnd_;
    return sink_.write(text) && sink_.flush();
  }

 private:
  Sink& sink_;
  bool verbose_;
  std::string lineEnd_;
};

class JsonReport final : public Report {
 public:
  explicit JsonReport(Sink& sink) : sink_(sink) {}
  bool row(const Row& row) override { return sink_.write(jsonLine(row) + "\n"); }
  bool summary(const Tally& tally, bool dryRun, bool interrupted) override {
    return sink_.write(jsonSummary(tally, dryRun, interrupted) + "\n") && sink_.flush();
  }

 private:
  Sink& sink_;
};

}  // namespace

std::unique_ptr<Sink> makeDescriptorSink(int fd, bool eachLine) { return std::make_unique<DescriptorSink>(fd, eachLine); }

std::string_view actionWord(Action action) {
  switch (action) {
    case Action::kOk: return "ok";
    case Action::kRenamed: return "renamed";
    case Action::kDeleted: return "deleted";
    case Action::kLeft: return "left";
    case Action::kSkipped: return "skipped";
    case Action::kWouldRename: return "would-rename";
    case Action::kWouldDelete: return "would-delete";
  }
  return {};
}

std::string_view reasonWord(Reason reason) { return kReasonWords[static_cast<std::size_t>(reason)]; }

void Tally::count(const Row& row) {
  if (!row.sidecarOf.empty()) {
    if (row.action == Action::kRenamed || row.action == Action::kWouldRename) ++sidecarsRenamed;
    if (row.action == Action::kLeft) ++sidecarsLeft;
    return;
  }
  switch (row.action) {
    case Action::kSkipped: ++skipped; return;
    case Action::kOk: ++ok; break;
    case Action::kRenamed:
    case Action::kWouldRename: ++renamed; break;
    case Action::kDeleted:
    case Action::kWouldDelete: ++deleted; break;
    case Action::kLeft:
      ++left;
      ++reasons[static_cast<std::size_t>(row.reason)];
      break;
  }
  ++checked;
}

std::string_view errorText(FileError error) {
  switch (error) {
    case FileError::kNone: return "kein Fehler";
    case FileError::kNotFound: return "nicht gefunden";
    case FileError::kPathNotFound: return "Pfad nicht gefunden";
    case FileError::kAccessRefused: return "Zugriff verweigert";
    case FileError::kReadOnly: return "schreibgeschützt";
    case FileError::kSharingConflict: return "von einem anderen Programm belegt";
    case FileError::kIsDirectory: return "ein Ordner";
    case FileError::kExists: return "Name schon vergeben";
    case FileError::kNoSpace: return "Datenträger voll";
    case FileError::kNoMemory: return "zu wenig Speicher";
    case FileError::kIoError: return "Ein-/Ausgabefehler";
    case FileError::kNameTooLong: return "Name zu lang";
    case FileError::kInvalidName: return "unzulässiger Name";
    case FileError::kOther: break;
  }
  return "Fehler des Systems";
}

std::string textLine(const Row& row) {
  std::string line = shownName(row.path) + ": " + foundText(row) + ", " + actionText(row);
  if (!row.nowAt.empty()) line += "; eine verschobene Datei steht jetzt unter " + shownName(row.nowAt);
  return line;
}

std::string textSummary(const Tally& tally, bool dryRun) {
  std::string text = dryRun ? "Probelauf, geprüft: " : "Geprüft: ";
  text += std::to_string(tally.checked) + " - in Ordnung: " + std::to_string(tally.ok);
  text += (dryRun ? ", würden umbenannt: " : ", umbenannt: ") + std::to_string(tally.renamed);
  text += (dryRun ? ", würden gelöscht: " : ", gelöscht: ") + std::to_string(tally.deleted);
  text += ", belassen: " + std::to_string(tally.left);
  if (tally.left > 0) {
    std::string reasons;
    for (std::size_t r = 1; r < kReasonCount; ++r) {
      if (tally.reasons[r] == 0) continue;
      reasons += (reasons.empty() ? "" : ", ") + std::string(kReasonLabels[r]) + ": " + std::to_string(tally.reasons[r]);
    }
    if (!reasons.empty()) text += " (" + reasons + ")";
  }
  if (tally.skipped > 0) text += ", übersprungen: " + std::to_string(tally.skipped);
  if (tally.sidecarsRenamed > 0)
    text += (dryRun ? ", Begleitdateien würden umbenannt: " : ", Begleitdateien umbenannt: ") +
            std::to_string(tally.sidecarsRenamed);
  if (tally.sidecarsLeft > 0) text += ", Begleitdateien belassen: " + std::to_string(tally.sidecarsLeft);
  return text;
}

std::string jsonLine(const Row& row) {
  nlohmann::ordered_json object;
  putPath(object, "path", row.path);
  switch (row.found) {
    case Found::kPicture: object["type"] = typeWord(row.type); break;
    case Found::kEmpty: object["type"] = "empty"; break;
    case Found::kUnknown: object["type"] = "unknown"; break;
    case Found::kNotRead: object["type"] = nullptr; break;
  }
  if (row.found == Found::kUnknown && row.plain != PlainKind::kNone) object["content"] = plainKindWord(row.plain);
  object["action"] = actionWord(row.action);
  if (!row.newPath.empty()) putPath(object, "new_path", row.newPath);
  if (row.reason != Reason::kNone) object["reason"] = reasonWord(row.reason);
  if (!row.sidecarOf.empty()) putPath(object, "sidecar_of", row.sidecarOf);
  if (!row.nowAt.empty()) putPath(object, "now_at", row.nowAt);
  return dumped(object);
}

std::string jsonSummary(const Tally& tally, bool dryRun, bool interrupted) {
  nlohmann::ordered_json reasons = nlohmann::ordered_json::object();
  for (std::size_t r = 1; r < kReasonCount; ++r)
    if (tally.reasons[r] > 0) reasons[std::string(kReasonWords[r])] = tally.reasons[r];
  nlohmann::ordered_json summary;
  summary["checked"] = tally.checked;
  summary["ok"] = tally.ok;
  summary["renamed"] = tally.renamed;
  summary["deleted"] = tally.deleted;
  summary["left"] = tally.left;
  summary["skipped"] = tally.skipped;
  summary["reasons"] = std::move(reasons);
  summary["sidecars"] = {{"renamed", tally.sidecarsRenamed}, {"left", tally.sidecarsLeft}};
  nlohmann::ordered_json object;
  object["summary"] = std::move(summary);
  object["dry_run"] = dryRun;
  object["interrupted"] = interrupted;
  return dumped(object);
}

std::unique_ptr<Report> makeTextReport(Sink& sink, bool verbose, std::string_view lineEnd) {
  return std::make_unique<TextReport>(sink, verbose, lineEnd);
}

std::unique_ptr<Report> makeJsonReport(Sink& sink) { return std::make_unique<JsonReport>(sink); }

}  // namespace tw::scan
