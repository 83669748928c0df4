#include "scan/check.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "os/fd.h"
#include "os/interrupt.h"
#include "scan/names.h"
#include "scan/probe_threads.h"

namespace tw::scan {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
constexpr char kSeparator = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr char kSeparator = '/';
#endif

bool isHidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

bool hasPictureExtension(std::string_view name) {
  const auto extension = extensionOf(name);
  return extension && isPictureExtension(*extension);
}

// The prefix of the paths of a folder's entries, as find prints them.
std::string prefixOf(std::string_view folderPath) {
  std::string prefix(folderPath);
  if (prefix.empty() || kSeparators.find(prefix.back()) == std::string_view::npos) prefix += kSeparator;
  return prefix;
}

// Sidecars: files named after the full name of a picture plus one of these.
constexpr std::string_view kSidecarEndings[] = {"xmp", "json", "aae"};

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

  // The sidecars of `name` that are regular files, in bytewise order.
  std::vector<std::string> sidecarsOf(std::string_view name) const {
    std::vector<std::string> found;
    const std::string stem = std::string(name) + ".";
    auto at = std::lower_bound(entries.begin(), entries.end(), stem,
                               [](const RealEntry& entry, const std::string& key) { return entry.name < key; });
    for (; at != entries.end() && std::string_view(at->name).starts_with(stem); ++at) {
      const std::string_view ending = std::string_view(at->name).substr(stem.size());
      if (at->kind != EntryKind::kFile) continue;
      for (const std::string_view sidecar : kSidecarEndings)
        if (equalsIgnoringCase(ending, sidecar)) found.push_back(at->name);
    }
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
        addOperandFile(operand, files, fileFolders, openFolders);
      } else {
        complain(operand, "keine reguläre Datei und kein Ordner");
        fault(2);
      }
    }
    checkFiles();
    if (!outputFailed_ && !report_.summary(tally_, options_.dryRun, interrupted_)) outputFailed_ = true;
    if (outputFailed_) {
      if (access_.complain) access_.complain("typwacht: die Ausgabe lässt sich nicht schreiben, Prüfung beendet");
      fault(2);
    }
    if (tally_.left > 0 || tally_.sidecarsLeft > 0) fault(1);
    if (options_.dryRun && (tally_.renamed > 0 || tally_.deleted > 0 || tally_.sidecarsRenamed > 0)) fault(1);
    return Outcome{status_, interrupted_};
  }

 private:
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
  }

  // An operand file joins the files checked together; consecutive ones of
  // one folder share its names.
  void addOperandFile(const std::string& operand, std::vector<Item>& files,
                      std::vector<std::unique_ptr<FolderNames>>& fileFolders,
                      std::vector<std::unique_ptr<RealFolder>>& openFolders) {
    const std::size_t cut = operand.find_last_of(kSeparators);
    std::string folderPath = cut == std::string::npos ? "." : operand.substr(0, cut == 0 ? 1 : cut);
    std::string prefix = cut == std::string::npos ? "" : operand.substr(0, cut + 1);
#ifdef _WIN32
    if (cut == std::string::npos && operand.size() > 2 && operand[1] == ':') {
      folderPath = operand.substr(0, 2);
      prefix = folderPath;
    }
#endif
    if (fileFolders.empty() || fileFolders.back()->prefix != prefix) {
      Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(folderPath);
      if (!folder.ok()) {
        complain(operand, errorText(folder.error));
        fault(2);
        return;
      }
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
  }

  void checkOperandFolder(const std::string& operand) {
    Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(operand);
    if (!folder.ok()) {
      complain(operand, errorText(folder.error));
      fault(2);
      return;
    }
    std::vector<FileId> ancestors;
    checkFolder(*folder.value, prefixOf(operand), folder.value->id().device, ancestors, true);
  }

  void checkFolder(RealFolder& folder, std::string prefix, std::uint64_t device, std::vector<FileId>& ancestors,
                   bool operand) {
    std::vector<std::string> subfolders;
    {
      Result<std::vector<RealEntry>> read = folder.list();
      if (!read.ok()) {
        complain(prefix, std::string("Ordner nicht lesbar: ") + std::string(errorText(read.error)));
        fault(operand ? 2 : 1);
        return;
      }
      sortByName(read.value);
      FolderNames names;
      names.folder = &folder;
      names.prefix = prefix;
      std::vector<Item> items;
      items.reserve(read.value.size());
      for (const RealEntry& entry : read.value) {
        if (isHidden(entry.name) && !options_.hidden) continue;
        if (entry.kind == EntryKind::kFolder) {
          if (options_.recursive) subfolders.push_back(entry.name);
          continue;
        }
        if (!hasPictureExtension(entry.name)) continue;
        Item item;
        item.names = &names;
        // The entries move into `names` below, with their strings in place.
        item.entry = entry.name;
        item.kind = entry.kind;
        items.push_back(std::move(item));
      }
      names.take(std::move(read.value));
      checkItems(items);
    }
    ancestors.push_back(folder.id());
    for (const std::string& name : subfolders) {
      if (stopped()) break;
      Result<std::unique_ptr<RealFolder>> sub = folder.openFolder(name);
      if (!sub.ok()) {
        // Removed, or replaced by a file or a link, since the folder was
        // read: not followed, not mentioned.
        if (sub.error == FileError::kNotFound || sub.error == FileError::kPathNotFound) continue;
        complain(prefix + name, std::string("Ordner nicht lesbar: ") + std::string(errorText(sub.error)));
        fault(1);
        continue;
      }
      // Never onto another file system, never round in a loop.
      if (sub.value->id().device != device) continue;
      if (std::find(ancestors.begin(), ancestors.end(), sub.value->id()) != ancestors.end()) continue;
      checkFolder(*sub.value, prefixOf(prefix + name), device, ancestors, false);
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
      row.error = probe.error;
      if (probe.error == FileError::kNotFound) {
        row.action = Action::kSkipped;
        row.reason = Reason::kGone;
      } else if (probe.error == FileError::kIsDirectory) {
        row.action = Action::kSkipped;
        row.reason = Reason::kSpecial;
      } else {
        row.action = Action::kLeft;
        row.reason = Reason::kUnreadable;
      }
      emit(row);
      return;
    }
    const Probe& p = probe.value;
    if (p.count == 0 && p.file.size == 0) {
      row.found = Found::kEmpty;
      actOnEmpty(item, p, isLink, row);
      return;
    }
    const std::span<const unsigned char> head(p.head.data(), p.count);
    row.type = pictureTypeOf(head);
    if (row.type == PictureType::kUnknown) {
      row.found = Found::kUnknown;
      row.plain = plainKindOf(head);
      row.action = Action::kLeft;
      row.reason = Reason::kUnknownType;
      emit(row);
      return;
    }
    row.found = Found::kPicture;
    const auto extension = extensionOf(item.name());
    if (extension && isRightExtension(row.type, *extension)) {
      row.action = Action::kOk;
      emit(row);
      return;
    }
    if (!extension || !isPictureExtension(*extension)) {
      row.action = Action::kLeft;
      row.reason = Reason::kForeignExtension;
      emit(row);
      return;
    }
    if (isLink) {
      row.action = Action::kLeft;
      row.reason = Reason::kLink;
      emit(row);
      return;
    }
    const std::string newName = renamedName(item.name(), row.type);
    row.newPath = item.names->prefix + newName;
    if (renameOne(item, item.name(), newName, p.file, row)) renameSidecars(item, newName, row.path);
  }

  void actOnEmpty(const Item& item, const Probe& p, bool isLink, Row& row) {
    row.action = Action::kLeft;
    row.reason = Reason::kEmpty;
    // Only a picture's name is deleted: an empty operand of another name
    // (notes.txt) or a link stays.
    if (options_.deleteEmpty && !isLink && hasPictureExtension(item.name())) {
      if (options_.dryRun) {
        row.action = Action::kWouldDelete;
        row.reason = Reason::kNone;
      } else {
        const ActResult done = item.names->folder->removeExaminedEmpty(item.name(), p.file);
        if (done.done()) {
          row.action = Action::kDeleted;
          row.reason = Reason::kNone;
        } else if (done.changedMeanwhile || done.error == FileError::kNotFound) {
          row.reason = Reason::kChangedMeanwhile;
        } else {
          row.reason = Reason::kRefused;
          row.error = done.error;
        }
      }
    }
    emit(row);
  }

  // Renames `from` to `to` in the item's folder under the rules of the
  // check and emits the row; true when it was renamed (or would be).
  bool renameOne(const Item& item, std::string_view from, const std::string& to, const Examined& examined,
                 Row& row) {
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
      const ActResult done = names.folder->renameExamined(from, to, examined);
      if (done.done()) {
        row.action = Action::kRenamed;
      } else if (done.changedMeanwhile || done.error == FileError::kNotFound) {
        row.reason = Reason::kChangedMeanwhile;
      } else if (done.error == FileError::kExists) {
        row.reason = Reason::kNameTaken;
      } else if (done.error == FileError::kNameTooLong) {
        row.reason = Reason::kNameTooLong;
      } else {
        row.reason = Reason::kRefused;
        row.error = done.error;
      }
    }
    const bool renamed = row.action != Action::kLeft;
    if (renamed || row.reason == Reason::kNameTaken) names.give(to);
    emit(row);
    return renamed;
  }

  void renameSidecars(const Item& item, const std::string& newName, const std::string& picturePath) {
    FolderNames& names = *item.names;
    for (const std::string& sidecar : names.sidecarsOf(item.name())) {
      const std::string newSidecar = newName + sidecar.substr(item.name().size());
      Row row;
      row.path = names.prefix + sidecar;
      row.newPath = names.prefix + newSidecar;
      row.sidecarOf = picturePath;
      Examined examined;
      if (!options_.dryRun) {
        const Result<Probe> probe = names.folder->probe(sidecar, false);
        if (!probe.ok()) {
          row.action = Action::kLeft;
          row.reason = probe.error == FileError::kNotFound ? Reason::kChangedMeanwhile : Reason::kRefused;
          row.error = probe.error;
          emit(row);
          continue;
        }
        examined = probe.value.file;
      }
      renameOne(item, sidecar, newSidecar, examined, row);
    }
  }

  const Options& options_;
  Report& report_;
  const Access& access_;
  ProbeThreads probes_;
  Tally tally_;
  int status_ = 0;
  bool interrupted_ = false;
  bool outputFailed_ = false;
};

}  // namespace

Outcome check(const Options& options, Report& report, const Access& access) {
  return Checker(options, report, access).run();
}

Outcome checkOnStandardOutput(const Options& options) {
  const auto sink = makeDescriptorSink(1, os::isTerminal(1));
  const auto report = options.json ? makeJsonReport(*sink) : makeTextReport(*sink, options.verbose, kTextLineEnd);
  Access access;
  access.complain = [](std::string_view line) {
    os::writeAll(2, std::string(line) + std::string(kTextLineEnd));
  };
  return check(options, *report, access);
}

}  // namespace tw::scan
