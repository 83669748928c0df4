#include "scan/check.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "os/interrupt.h"
#include "scan/names.h"
#include "scan/probe_threads.h"
#include "scan/sidecars.h"

namespace tw::scan {

namespace {

bool isHidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

bool hasPictureExtension(std::string_view name) {
  const auto extension = extensionOf(name);
  return extension && isPictureExtension(*extension);
}

// The files a folder walk checks: pictures, raw photos and videos.
bool hasCheckedExtension(std::string_view name) {
  const auto extension = extensionOf(name);
  return extension && isCheckedExtension(*extension);
}

// A raw photo's or a video's name: in order when its content fits, else
// skipped, never renamed.
bool hasKeptExtension(std::string_view name) { return hasCheckedExtension(name) && !hasPictureExtension(name); }

// A folder as the check acts in it: its entries in bytewise order of their
// names, and every name taken in it in capitals, with the names this run
// gave.
struct FolderNames {
  RealFolder* folder = nullptr;
  std::string prefix;
  bool listed = false;
  FileError listError = FileError::kNone;
  std::vector<RealEntry> entries;
  // Made on the first rename: a folder of pictures all in order needs none.
  bool indexed = false;
  std::unordered_set<std::string> taken;

  void take(std::vector<RealEntry> sorted) {
    entries = std::move(sorted);
    listed = true;
  }

  void index() {
    if (indexed) return;
    taken.reserve(entries.size());
    for (const RealEntry& entry : entries) taken.insert(upperAscii(entry.name));
    indexed = true;
  }

  // Lists the folder, when it was not yet: operand files need it only for
  // the renames.
  bool ensureListed() {
    if (listed) return listError == FileError::kNone;
    Result<std::vector<RealEntry>> read = folder->list();
    if (!read.ok()) {
      listed = true;
      listError = read.error;
      return false;
    }
    sortByName(read.value);
    take(std::move(read.value));
    return true;
  }

  bool isTaken(std::string_view name) {
    index();
    return taken.count(upperAscii(name)) != 0;
  }

  void give(std::string_view name) {
    index();
    taken.insert(upperAscii(name));
  }

  // Made on the first rename that takes sidecars along, and kept up to
  // date with the renames after it.
  std::optional<TakeoutNameCount> takeoutMakers;

  bool isFileEntry(const std::string& name) const {
    const auto at = std::lower_bound(entries.begin(), entries.end(), name,
                                     [](const RealEntry& entry, const std::string& key) { return entry.name < key; });
    return at != entries.end() && at->name == name && at->kind == EntryKind::kFile;
  }

  struct Sidecar {
    std::string name;
    std::string newName;
    bool ambiguous = false;  // another picture makes its name too: it goes with neither
  };

  // The sidecars of the picture `from`, now `to`, that are regular files,
  // in bytewise order, each with its new name; none whose name stays.
  std::vector<Sidecar> sidecarsOf(std::string_view from, std::string_view to) {
    if (!takeoutMakers) {
      takeoutMakers.emplace();
      for (const RealEntry& entry : entries)
        if (entry.kind == EntryKind::kFile && hasCheckedExtension(entry.name)) takeoutMakers->add(entry.name);
    }
    std::vector<Sidecar> found;
    const std::string stem = std::string(from) + ".";
    auto at = std::lower_bound(entries.begin(), entries.end(), stem,
                               [](const RealEntry& entry, const std::string& key) { return entry.name < key; });
    for (; at != entries.end() && std::string_view(at->name).starts_with(stem); ++at)
      if (at->kind == EntryKind::kFile && isEndingSidecar(from, at->name))
        found.push_back({at->name, sidecarNameAfter(SidecarForm::kEnding, at->name, from, to)});
    for (const TakeoutName& takeout : takeoutSidecarNames(from)) {
      const auto same = [&](const Sidecar& sidecar) { return sidecar.name == takeout.name; };
      if (!isFileEntry(takeout.name) || std::any_of(found.begin(), found.end(), same)) continue;
      found.push_back({takeout.name, sidecarNameAfter(takeout.form, takeout.name, from, to),
                       takeoutMakers->makers(takeout.name) > 1});
    }
    std::erase_if(found, [](const Sidecar& sidecar) { return sidecar.newName == sidecar.name; });
    std::sort(found.begin(), found.end(), [](const Sidecar& a, const Sidecar& b) { return a.name < b.name; });
    takeoutMakers->remove(from);
    takeoutMakers->add(to);
    return found;
  }
};

// One file to check: an entry of a walked folder, or an operand.
struct Item {
  FolderNames* names = nullptr;
  std::string_view entry;  // a walked folder's: its name among the folder's entries
  std::string path;        // an operand's: as it was given
  std::size_t nameAt = 0;  // an operand's: where its name starts in the path
  EntryKind kind = EntryKind::kFile;
  bool operand = false;

  std::string_view name() const { return operand ? std::string_view(path).substr(nameAt) : entry; }
};

class Checker {
 public:
  Checker(const Options& options, Report& report, const Access& access)
      : options_(options), report_(report), access_(access), probes_(jobsFor(options)) {}

  Outcome run() {
    std::vector<std::string> operands = options_.operands;
    if (operands.empty()) operands.emplace_back(".");
    std::vector<Item> files;
    std::vector<std::unique_ptr<FolderNames>> fileFolders;
    std::vector<std::unique_ptr<RealFolder>> openFolders;
    const auto checkFiles = [&] {
      if (!files.empty() && !stopped()) checkItems(files);
      files.clear();
      fileFolders.clear();
      openFolders.clear();
    };
    for (const std::string& operand : operands) {
      if (stopped()) break;
      const Result<EntryKind> kind = access_.kindOf(operand);
      if (!kind.ok() || kind.value == EntryKind::kLink) {
        complain(operand, kind.ok() ? "ein Verweis ins Leere" : errorText(kind.error));
        fault(2);
        continue;
      }
      if (kind.value == EntryKind::kFolder) {
        checkFiles();
        checkOperandFolder(operand);
      } else if (kind.value == EntryKind::kFile) {
        const FileError refused = addOperandFile(operand, files, fileFolders, openFolders);
        if (refused != FileError::kNone) {
          checkFiles();  // the rows stay in the order of the operands
          leaveUnread(operand, refused, false);
        }
      } else {
        complain(operand, "keine reguläre Datei und kein Ordner");
        fault(2);
      }
    }
    checkFiles();
    if (access_.progress != nullptr) access_.progress->erase();
    if (!outputFailed_ && !report_.summary(tally_, options_.dryRun, interrupted_)) outputFailed_ = true;
    if (!outputFailed_ && !interrupted_ && !report_.hints(hintsOfRun())) outputFailed_ = true;
    if (outputFailed_) {
      if (access_.complain) access_.complain("typwacht: die Ausgabe lässt sich nicht schreiben, Prüfung beendet");
      fault(2);
    }
    if (tally_.left > 0 || tally_.sidecarsLeft > 0 || tally_.foldersLeft > 0) fault(1);
    if (options_.dryRun && (tally_.renamed > 0 || tally_.deleted > 0 || tally_.sidecarsRenamed > 0)) fault(1);
    return Outcome{status_, interrupted_};
  }

 private:
  Hints hintsOfRun() {
    Hints hints;
    hints.wouldChange = options_.dryRun && (tally_.renamed > 0 || tally_.deleted > 0 || tally_.sidecarsRenamed > 0);
    if (hints.wouldChange) hints.command = commandWithoutDryRun(options_);
    hints.unwalked = std::move(unwalked_);
    return hints;
  }

  bool stopped() {
    if (!interrupted_ && interruptRequested()) interrupted_ = true;
    return interrupted_ || outputFailed_;
  }

  void fault(int status) { status_ = std::max(status_, status); }

  void complain(std::string_view path, std::string_view why) {
    if (access_.complain) access_.complain("typwacht: \u201E" + shownName(path) + "\u201C: " + std::string(why));
  }

  void emit(const Row& row) {
    tally_.count(row);
    if (!outputFailed_ && !report_.row(row)) outputFailed_ = true;
    if (access_.progress != nullptr) access_.progress->update(tally_);
  }

  // A folder that cannot be walked, or an operand file whose folder cannot
  // be opened, gets a row of its own: gone when it vanished since it was
  // seen, else unreadable, and left for a person (a file that vanished is
  // skipped, as in the walk).
  void leaveUnread(std::string path, FileError error, bool folder) {
    const bool gone = error == FileError::kNotFound || error == FileError::kPathNotFound;
    Row row;
    row.path = std::move(path);
    row.folder = folder;
    row.action = gone && !folder ? Action::kSkipped : Action::kLeft;
    row.reason = gone ? Reason::kGone : Reason::kUnreadable;
    row.error = error;
    emit(row);
  }

  // An operand file joins the files checked together; consecutive ones of
  // one folder share its names. The refusal when its folder cannot be
  // opened.
  FileError addOperandFile(const std::string& operand, std::vector<Item>& files,
                           std::vector<std::unique_ptr<FolderNames>>& fileFolders,
                           std::vector<std::unique_ptr<RealFolder>>& openFolders) {
    const os::PathSplit split = os::splitPath(operand);
    const std::string& folderPath = split.folder;
    const std::string prefix = operand.substr(0, split.nameAt);
    if (fileFolders.empty() || fileFolders.back()->prefix != prefix) {
      Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(folderPath);
      if (!folder.ok()) return folder.error;
      auto names = std::make_unique<FolderNames>();
      names->folder = folder.value.get();
      names->prefix = prefix;
      openFolders.push_back(std::move(folder.value));
      fileFolders.push_back(std::move(names));
    }
    Item item;
    item.names = fileFolders.back().get();
    item.path = operand;
    item.nameAt = prefix.size();
    item.operand = true;
    files.push_back(std::move(item));
    return FileError::kNone;
  }

  void checkOperandFolder(const std::string& operand) {
    Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(operand);
    if (!folder.ok()) {
      leaveUnread(operand, folder.error, true);
      return;
    }
    std::vector<FileId> ancestors;
    checkFolder(*folder.value, operand, folder.value->id().device, ancestors);
  }

  // `path`: the folder's, as find prints it.
  void checkFolder(RealFolder& folder, const std::string& path, std::uint64_t device, std::vector<FileId>& ancestors) {
    const std::string prefix = os::entryPrefix(path);
    std::vector<std::string> subfolders;
    {
      Result<std::vector<RealEntry>> read = folder.list();
      if (!read.ok()) {
        leaveUnread(path, read.error, true);
        return;
      }
      sortByName(read.value);
      FolderNames names;
      names.folder = &folder;
      names.prefix = prefix;
      std::vector<Item> items;
      items.reserve(read.value.size());
      bool hasSubfolder = false;
      for (const RealEntry& entry : read.value) {
        if (isHidden(entry.name) && !options_.hidden) continue;
        if (entry.kind == EntryKind::kFolder) {
          if (options_.recursive) subfolders.push_back(entry.name);
          hasSubfolder = true;
          continue;
        }
        if (!hasCheckedExtension(entry.name)) continue;
        Item item;
        item.names = &names;
        // The entries move into `names` below, with their strings in place.
        item.entry = entry.name;
        item.kind = entry.kind;
        items.push_back(std::move(item));
      }
      names.take(std::move(read.value));
      if (items.empty() && hasSubfolder && !options_.recursive) unwalked_.push_back(path);
      checkItems(items);
    }
    ancestors.push_back(folder.id());
    for (const std::string& name : subfolders) {
      if (stopped()) break;
      Result<std::unique_ptr<RealFolder>> sub = folder.openFolder(name);
      if (!sub.ok()) {
        // Refused, or removed (or replaced by a file) since the folder was
        // read: a link put in its place is refused, never followed.
        leaveUnread(prefix + name, sub.error, true);
        continue;
      }
      // Never onto another file system, never round in a loop.
      if (sub.value->id().device != device) continue;
      if (std::find(ancestors.begin(), ancestors.end(), sub.value->id()) != ancestors.end()) continue;
      checkFolder(*sub.value, prefix + name, device, ancestors);
    }
    ancestors.pop_back();
  }

  void checkItems(std::vector<Item>& items) {
    const ProbeThreads::ProbeOf probeOf = [&](std::size_t i) -> Result<Probe> {
      const Item& item = items[i];
      if (item.kind != EntryKind::kFile) return {Probe{}, FileError::kAccessRefused};
      return item.names->folder->probe(item.name(), false);
    };
    const ProbeThreads::Consume consume = [&](std::size_t i, Result<Probe>& probe) {
      if (stopped()) return false;
      act(items[i], probe);
      return !outputFailed_;
    };
    probes_.run(items.size(), probeOf, consume);
  }

  std::string pathOf(const Item& item) const {
    return item.operand ? item.path : item.names->prefix + std::string(item.name());
  }

  // What a probe leads to: only a report, or an act (unless a dry run).
  enum class Plan { kReport, kRename, kDelete };

  void act(Item& item, Result<Probe>& probe) {
    Row row;
    row.path = pathOf(item);
    if (item.kind == EntryKind::kLink || item.kind == EntryKind::kOther) {
      row.action = Action::kSkipped;
      row.reason = item.kind == EntryKind::kLink ? Reason::kLink : Reason::kSpecial;
      emit(row);
      return;
    }
    bool isLink = false;
    if (item.operand && probe.error == FileError::kAccessRefused) {
      // Refused without following, read when followed: the operand is a
      // link, which a rename would not put right.
      Result<Probe> followed = item.names->folder->probe(item.name(), true);
      if (followed.ok()) {
        probe = followed;
        isLink = true;
      }
    }
    if (!probe.ok()) {
      emit(unreadRow(row, probe.error));
      return;
    }
    Plan plan = decide(item, probe.value, isLink, row);
    if (plan == Plan::kReport || options_.dryRun) {
      finish(item, plan, os::Examined(), row);
      return;
    }
    // The pool's probe only looked, maybe on a thread with descriptors of
    // its own. The act needs the examined file held here until it is done:
    // probed again on this thread, and decided on what that probe read.
    os::Examined held;
    const Result<Probe> again = item.names->folder->probeHolding(item.name(), held);
    if (!again.ok()) {
      row.action = Action::kLeft;
      leftChanged(row, again.error);
      emit(row);
      return;
    }
    Row fresh;
    fresh.path = std::move(row.path);
    plan = decide(item, again.value, false, fresh);
    finish(item, plan, std::move(held), fresh);
  }

  // The row of a file whose probe failed.
  static Row& unreadRow(Row& row, FileError error) {
    row.error = error;
    if (error == FileError::kNotFound) {
      row.action = Action::kSkipped;
      row.reason = Reason::kGone;
    } else if (error == FileError::kIsDirectory) {
      row.action = Action::kSkipped;
      row.reason = Reason::kSpecial;
    } else {
      row.action = Action::kLeft;
      row.reason = Reason::kUnreadable;
    }
    return row;
  }

  // A file that was there to act on and is not now: gone or changed since
  // (kNotFound), or refused.
  static void leftChanged(Row& row, FileError error) {
    if (error == FileError::kNotFound) {
      row.reason = Reason::kChangedMeanwhile;
    } else {
      row.reason = Reason::kRefused;
      row.error = error;
    }
  }

  // Fills the row from what the probe found, as far as it goes without an
  // act, and says what is to be done.
  Plan decide(const Item& item, const Probe& p, bool isLink, Row& row) const {
    const bool kept = hasKeptExtension(item.name());
    if (p.count == 0 && p.size == 0) {
      row.found = Found::kEmpty;
      row.action = kept ? Action::kSkipped : Action::kLeft;
      row.reason = kept ? Reason::kNotAPicture : Reason::kEmpty;
      // Only a picture's name is deleted: an empty operand of another name
      // (notes.txt) or a link stays.
      return options_.deleteEmpty && !isLink && hasPictureExtension(item.name()) ? Plan::kDelete : Plan::kReport;
    }
    const std::span<const unsigned char> head = p.bytes();
    row.type = pictureTypeOf(head, p.size);
    if (row.type == PictureType::kUnknown) {
      row.found = Found::kUnknown;
      row.plain = plainKindOf(head);
      row.action = kept ? Action::kSkipped : Action::kLeft;
      row.reason = kept ? Reason::kNotAPicture : Reason::kUnknownType;
      return Plan::kReport;
    }
    row.found = Found::kPicture;
    const auto extension = extensionOf(item.name());
    if (extension && isRightExtension(row.type, *extension)) {
      row.action = Action::kOk;
      return Plan::kReport;
    }
    row.action = kept ? Action::kSkipped : Action::kLeft;
    if (!extension || !isPictureExtension(*extension)) {
      row.reason = Reason::kForeignExtension;
      return Plan::kReport;
    }
    if (isLink) {
      row.reason = Reason::kLink;
      return Plan::kReport;
    }
    row.newPath = item.names->prefix + renamedName(item.name(), row.type);
    return Plan::kRename;
  }

  void finish(const Item& item, Plan plan, os::Examined held, Row& row) {
    switch (plan) {
      case Plan::kReport: emit(row); return;
      case Plan::kDelete: actOnEmpty(item, std::move(held), row); return;
      case Plan::kRename: {
        const std::string newName = row.newPath.substr(item.names->prefix.size());
        if (renameOne(item, item.name(), newName, std::move(held), row)) renameSidecars(item, newName, row.path);
        return;
      }
    }
  }

  void actOnEmpty(const Item& item, os::Examined held, Row& row) {
    if (options_.dryRun) {
      row.action = Action::kWouldDelete;
      row.reason = Reason::kNone;
    } else {
      const os::ActResult done = item.names->folder->removeExaminedEmpty(item.name(), std::move(held));
      if (done.done()) {
        row.action = Action::kDeleted;
        row.reason = Reason::kNone;
      } else {
        noteUndone(item, done, false, row);
      }
    }
    emit(row);
  }

  // Why an act was not done, and where a file it moved stands now when it
  // could not be put back.
  static void noteUndone(const Item& item, const os::ActResult& done, bool renaming, Row& row) {
    row.action = Action::kLeft;
    if (!done.strandedAt.empty()) row.nowAt = item.names->prefix + done.strandedAt;
    if (done.otherFile) {
      row.reason = Reason::kChangedMeanwhile;
    } else if (renaming && done.error == FileError::kExists) {
      row.reason = Reason::kNameTaken;
    } else if (renaming && done.error == FileError::kNameTooLong) {
      row.reason = Reason::kNameTooLong;
    } else {
      leftChanged(row, done.error);
    }
  }

  // Renames `from` to `to` in the item's folder under the rules of the
  // check and emits the row; true when it was renamed (or would be).
  bool renameOne(const Item& item, std::string_view from, const std::string& to, os::Examined held, Row& row) {
    FolderNames& names = *item.names;
    row.action = Action::kLeft;
    if (to.size() > kLongestName) {
      row.reason = Reason::kNameTooLong;
    } else if (!names.ensureListed()) {
      row.reason = Reason::kRefused;
      row.error = names.listError;
    } else if (names.isTaken(to)) {
      row.reason = Reason::kNameTaken;
    } else if (options_.dryRun) {
      row.action = Action::kWouldRename;
    } else {
      const os::ActResult done = names.folder->renameExamined(from, to, std::move(held));
      if (done.done()) {
        row.action = Action::kRenamed;
        if (!done.strandedAt.empty()) row.nowAt = names.prefix + done.strandedAt;
      } else {
        noteUndone(item, done, true, row);
      }
    }
    const bool renamed = row.action != Action::kLeft;
    if (renamed || row.reason == Reason::kNameTaken) names.give(to);
    emit(row);
    return renamed;
  }

  void renameSidecars(const Item& item, const std::string& newName, const std::string& picturePath) {
    FolderNames& names = *item.names;
    for (const FolderNames::Sidecar& found : names.sidecarsOf(item.name(), newName)) {
      const std::string& sidecar = found.name;
      const std::string& newSidecar = found.newName;
      Row row;
      row.path = names.prefix + sidecar;
      row.newPath = names.prefix + newSidecar;
      row.sidecarOf = picturePath;
      if (found.ambiguous) {
        row.action = Action::kLeft;
        row.reason = Reason::kAmbiguous;
        emit(row);
        continue;
      }
      os::Examined held;
      if (!options_.dryRun) {
        const Result<Probe> probe = names.folder->probeHolding(sidecar, held);
        if (!probe.ok()) {
          row.action = Action::kLeft;
          leftChanged(row, probe.error);
          emit(row);
          continue;
        }
      }
      renameOne(item, sidecar, newSidecar, std::move(held), row);
    }
  }

  const Options& options_;
  Report& report_;
  const Access& access_;
  ProbeThreads probes_;
  Tally tally_;
  std::vector<std::string> unwalked_;  // folder operands of no picture to check, with subfolders not walked
  int status_ = 0;
  bool interrupted_ = false;
  bool outputFailed_ = false;
};

}  // namespace

Outcome check(const Options& options, Report& report, const Access& access) {
  return Checker(options, report, access).run();
}

Outcome runCheck(const Options& options, const Access& access) {
  const auto report = options.json ? makeJsonReport(*access.output)
                                   : makeTextReport(*access.output, options.verbose, kTextLineEnd);
  return check(options, *report, access);
}

}  // namespace tw::scan
