#include "check/content_check.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "check/report.h"
#include "core/failure.h"
#include "core/file_failure.h"
#include "core/positions.h"
#include "dos/dos_names.h"
#include "listing/stopping_steps.h"

namespace tw {
namespace {

constexpr Place kEmptyName = placeOf(Position::kProbeEmptyName);
constexpr Place kBadName = placeOf(Position::kProbeBadName);
constexpr Place kOpenRefused = placeOf(Position::kProbeOpenRefused);
constexpr Place kCreateRefused = placeOf(Position::kProbeCreateRefused);
constexpr Place kCreatedNotFound = placeOf(Position::kProbeCreatedNotFound);
constexpr Place kLengthUnknown = placeOf(Position::kProbeLengthUnknown);
constexpr Place kEmptyCloseRefused = placeOf(Position::kProbeEmptyCloseRefused);
constexpr Place kEmptyDeleteRefused = placeOf(Position::kProbeEmptyDeleteRefused);
constexpr Place kReadRefused = placeOf(Position::kProbeReadRefused);
constexpr Place kCloseRefused = placeOf(Position::kProbeCloseRefused);

constexpr Place kCloseBeforeRenameRefused = placeOf(Position::kVerdictCloseBeforeRenameRefused);
constexpr Place kReportNoMemory = placeOf(Position::kVerdictReportNoMemory);
constexpr Place kCommandNoMemory = placeOf(Position::kVerdictCommandNoMemory);
constexpr Place kIdentifyNoMemory = placeOf(Position::kVerdictIdentifyNoMemory);
constexpr Place kHoldNoMemory = placeOf(Position::kVerdictHoldNoMemory);

void checkShortName(std::string_view name) {
  if (name.empty()) failureStop(FailureCode::kBadFileNameOrNumber, kEmptyName);
  if (!dos::mayBeShortName(name)) failureStop(FailureCode::kBadFileName, kBadName);
}

// The name the interpreter's REN takes as the file to rename: the first word
// after "ren", words being split at runs of spaces.
std::string_view renameSource(std::string_view command) {
  std::size_t start = command.find_first_not_of(' ', 3);
  if (start == std::string_view::npos) return {};
  const std::size_t end = command.find(' ', start);
  return command.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

void ContentCheck::checkEntry(const ListingEntry& entry, RunTally& tally) {
  effects_ = {};
  if (probeHeader(entry, tally)) applyVerdict(entry, classifyHeader(header_, tally), tally);
  closePicture();
}

void ContentCheck::checkLooked(const ListingEntry& entry, const PictureLook& look, RunTally& tally) {
  static_assert(std::is_same_v<HeaderBytes, decltype(look.head)>);
  ++tally.total;
  probedId_.reset();
  header_ = look.head;
  // The probe's opens, each with its stepCheck, in the place of the opens.
  for (unsigned open = 0; open < look.opens; ++open) stepCheck();
  applyVerdict(entry, classifyHeader(header_, tally), tally);
}

bool ContentCheck::probeHeader(const ListingEntry& entry, RunTally& tally) {
  ++tally.total;
  probedId_.reset();
  header_.fill('\0');
  checkShortName(entry.shortName);
  // Another program may have changed the folder since the listing: the file
  // the short name stands for now is another one than the listed one. It is
  // not opened, and nothing is done for the line.
  if (!openPicture(entry.shortName, entry.longName)) return false;

  const Result<std::uint64_t> length = picture_->length();
  if (!length.ok()) failureStop(failureFor(FileStep::kProbeLength, length.error), kLengthUnknown);
  if (length.value == 0) {
    // Another program may have put a full file under the name since the
    // probe (a browser renames a finished download over its empty
    // placeholder): only the examined file goes, held until then so that no
    // new file can have its number, and only while it is empty.
    os::Examined examined = picture_->hold();
    closeOrStop(kEmptyCloseRefused);
    effects_.folder = true;
    const FileError deleted = platform_.folder.removeExamined(entry.shortName, std::move(examined));
    if (deleted != FileError::kNone) failureStop(failureFor(FileStep::kDelete, deleted), kEmptyDeleteRefused);
    return false;
  }
  readHeader();
  return true;
}

bool ContentCheck::openPicture(std::string_view name, std::string_view listedName) {
  Folder& folder = platform_.folder;
  Result<std::unique_ptr<OpenFile>> opened = folder.open(name, OpenMode::kReadWrite, listedName);
  if (opened.error == FileError::kNotFound) {
    effects_.folder = true;
    effects_.names = true;
    const FileError created = folder.createEmpty(name);
    if (created != FileError::kNone) failureStop(failureFor(FileStep::kProbeCreate, created), kCreateRefused);
    // The file made is found by its exact name, whatever the listing says.
    listedName = {};
    opened = folder.open(name, OpenMode::kReadWrite);
    if (opened.error == FileError::kNotFound)
      failureStop(failureFor(FileStep::kProbeReopen, opened.error), kCreatedNotFound);
  }
  // After the last mode the reason of its refusal decides between a sharing
  // conflict and any other refusal: that attempt asked for the least.
  for (const OpenMode fallback : {OpenMode::kWriteOnly, OpenMode::kReadOnly}) {
    if (!aModestModeMayGetPast(opened.error)) break;
    opened = folder.open(name, fallback, listedName);
  }
  if (!opened.ok()) failureStop(failureFor(FileStep::kProbeOpen, opened.error), kOpenRefused);
  if (!opened.value) return false;
  picture_ = std::move(opened.value);
  probedId_ = picture_->id();
  return true;
}

void ContentCheck::readHeader() {
  std::size_t filled = 0;
  while (filled < header_.size()) {
    const Result<std::size_t> got = picture_->read(std::span<char>(header_).subspan(filled));
    if (!got.ok()) failureStop(failureFor(FileStep::kProbeRead, got.error), kReadRefused);
    if (got.value == 0) break;
    filled += std::min(got.value, header_.size() - filled);
  }
}

void ContentCheck::closePicture() { closeOrStop(kCloseRefused); }

void ContentCheck::closeOrStop(Place where) {
  if (!picture_) return;
  const std::unique_ptr<OpenFile> picture = std::move(picture_);
  const FileError error = picture->close();
  if (error != FileError::kNone) failureStop(failureFor(FileStep::kProbeClose, error), where);
}

void ContentCheck::applyVerdict(const ListingEntry& entry, DetectedType type, RunTally& tally) {
  const ReportLine line = stopOnShortage(kReportNoMemory, [&] { return buildReportLine(entry, type); });
  if (line.mislabelled) ++tally.fixedCount;
  if (line.length <= kReportThreshold) return;

  platform_.console.printLine(line.text);
  const std::string command = stopOnShortage(kCommandNoMemory, [&] { return buildRenameCommand(entry, type); });
  // Until its rename has run, the examined file is held (not open): another
  // program that saves a picture by writing a new file and renaming it over
  // the old one frees the old file, and a later save could get its number;
  // the rename would then take that newer, never examined file for it.
  const os::Examined examined =
      stopOnShortage(kHoldNoMemory, [&] { return picture_ ? picture_->hold() : os::Examined(); });
  closeOrStop(kCloseBeforeRenameRefused);
  // An overlong command stops the run whichever file it names;
  // runCommandOrStop does that check, so such a command goes to it
  // unchecked.
  if (command.size() <= kMaxCommandLength && !renameTakesProbedFile(renameSource(command), entry.shortName, examined))
    return;
  effects_.folder = true;
  runCommandOrStop(platform_.commands, command);
}

bool ContentCheck::renameTakesProbedFile(std::string_view source, std::string_view shortName,
                                         const os::Examined& examined) {
  if (!probedId_) return false;
  const Result<bool> takes = platform_.handOver.handOver(source, shortName, examined);
  if (takes.error == FileError::kNoMemory) failureStop(FailureCode::kOutOfStringSpace, kIdentifyNoMemory);
  return takes.value;
}

}  // namespace tw
