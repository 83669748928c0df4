#include "scan/check.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "os/interrupt.h"
#include "scan/language.h"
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

// The most folders a walk holds open at once, however deep it goes: the
// operand's and those nearest the folder at hand. A folder above them is
// opened again on the way up.
constexpr std::size_t kMostOpenFolders = 64;

// Set aside at the start and given back when memory runs short, so that
// the row at hand and the summary can still be told.
constexpr std::size_t kMemoryReserve = 256 * 1024;

struct FileIdHash {
  std::size_t operator()(const FileId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
  }
};
using FileIdSet = std::unordered_set<FileId, FileIdHash>;
template <typename T>
using FileIdMap = std::unordered_map<FileId, T, FileIdHash>;

// FNV-1a over the name with its letters A-Z in capitals.
std::size_t caseBlindHash(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(upperAscii(c));
    hash *= 0x100000001B3ULL;
  }
  return static_cast<std::size_t>(hash);
}

// An operand that names a file (or a link, or anything else that is no
// folder): its path as given, and where its name starts in it.
struct OperandFile {
  std::string path;
  std::size_t nameAt = 0;

  std::string_view name() const { return std::string_view(path).substr(nameAt); }
  std::string_view prefix() const { return std::string_view(path).substr(0, nameAt); }
};

// The operand files of one folder, whatever path named it: checked
// together, as the walk checks a folder, in bytewise order of their names,
// each once.
struct Group {
  std::string folderPath;  // the first operand's folder, to open it by
  std::vector<OperandFile> files;
  bool done = false;  // checked: alone, or with its folder's walk
};

// What a group checked alone leaves for a walk that reaches its folder
// later (under -r): the names it checked, and the names its renames gave
// and freed, which that walk neither checks again nor gives to another
// file.
struct Remembered {
  std::set<std::string, std::less<>> checked;
  std::vector<std::string> taken;
};

// A folder as the check acts in it: its entries in bytewise order of their
// names (read once, and for operand files only when a rename needs them),
// and every name taken in it in any letter case: the entries', the names
// this run gave, and those its renames freed, which it never gives again
// (the dry run cannot know them free).
class FolderNames {
 public:
  FolderNames(RealFolder& folder, std::string prefix) : folder(folder), prefix(std::move(prefix)) {}
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  RealFolder& folder;
  // What stands before the name of an entry in its path (a walked folder's;
  // operand files carry their own).
  const std::string prefix;
  // Sidecars told with their picture: no row of their own when they come
  // up as operands.
  std::set<std::string, std::less<>> handled;

  void take(std::vector<RealEntry> sorted) {
    entries_ = std::move(sorted);
    listed_ = true;
  }

  const std::vector<RealEntry>& entries() const { return entries_; }

  // Lists the folder, when it was not yet.
  bool ensureListed() {
    if (listed_) return listError_ == FileError::kNone;
    listed_ = true;
    Result<std::vector<RealEntry>> read = folder.list();
    if (!read.ok()) {
      listError_ = read.error;
      return false;
    }
    sortByName(read.value);
    entries_ = std::move(read.value);
    return true;
  }
  FileError listError() const { return listError_; }

  // The name that holds `name` in any letter case, as it is spelt; nullptr
  // when it is free. REQUIRES: ensureListed().
  const std::string* holderOf(std::string_view name) {
    index();
    lookUp_ = name;
    const auto found = index_.find(kLookUp);
    if (found == index_.end()) return nullptr;
    return *found < entries_.size() ? &entries_[*found].name : &given_[*found - entries_.size()];
  }

  // `name` is taken from now on (a rename gave it, or a check before this
  // one).
  void give(std::string name) {
    given_.push_back(std::move(name));
    if (indexed_) index_.insert(static_cast<std::uint32_t>(entries_.size() + given_.size() - 1));
  }

  // A rename from `from` to `to` was done (or would be): `to` is taken, and
  // `from` stays taken.
  void renamed(std::string_view from, std::string to) {
    freed_.emplace_back(from);
    give(std::move(to));
  }
  // The names renames gave and freed.
  std::vector<std::string> namesOfRenames() const {
    std::vector<std::string> names = freed_;
    names.insert(names.end(), given_.begin(), given_.end());
    return names;
  }

  struct Sidecar {
    std::string name;
    std::string newName;
    bool ambiguous = false;  // another picture makes its name too: it goes with neither
  };

  // The sidecars of the picture `from`, now `to`, that are regular files,
  // in bytewise order, each with its new name; none whose name stays.
  // REQUIRES: ensureListed().
  std::vector<Sidecar> sidecarsOf(std::string_view from, std::string_view to) {
    if (!takeoutMakers_) {
      takeoutMakers_.emplace();
      for (const RealEntry& entry : entries_)
        if (entry.kind == EntryKind::kFile && hasCheckedExtension(entry.name)) takeoutMakers_->add(entry.name);
    }
    std::vector<Sidecar> found;
    const std::string stem = std::string(from) + ".";
    auto at = std::lower_bound(entries_.begin(), entries_.end(), stem,
                               [](const RealEntry& entry, const std::string& key) { return entry.name < key; });
    for (; at != entries_.end() && std::string_view(at->name).starts_with(stem); ++at)
      if (at->kind == EntryKind::kFile && isEndingSidecar(from, at->name))
        found.push_back({at->name, sidecarNameAfter(SidecarForm::kEnding, at->name, from, to)});
    for (const TakeoutName& takeout : takeoutSidecarNames(from)) {
      const auto same = [&](const Sidecar& sidecar) { return sidecar.name == takeout.name; };
      if (!isFileEntry(takeout.name) || std::any_of(found.begin(), found.end(), same)) continue;
      found.push_back({takeout.name, sidecarNameAfter(takeout.form, takeout.name, from, to),
                       takeoutMakers_->makers(takeout.name) > 1});
    }
    std::erase_if(found, [](const Sidecar& sidecar) { return sidecar.newName == sidecar.name; });
    std::sort(found.begin(), found.end(), [](const Sidecar& a, const Sidecar& b) { return a.name < b.name; });
    takeoutMakers_->remove(from);
    takeoutMakers_->add(to);
    return found;
  }

 private:
  // A name of the index: an entry below entries_.size(), then the names
  // given; kLookUp is the name looked up.
  static constexpr std::uint32_t kLookUp = UINT32_MAX;
  std::string_view nameOf(std::uint32_t ref) const {
    if (ref == kLookUp) return lookUp_;
    return ref < entries_.size() ? std::string_view(entries_[ref].name) : std::string_view(given_[ref - entries_.size()]);
  }
  struct Hash {
    const FolderNames* names;
    std::size_t operator()(std::uint32_t ref) const { return caseBlindHash(names->nameOf(ref)); }
  };
  struct Equal {
    const FolderNames* names;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      return equalsIgnoringCase(names->nameOf(a), names->nameOf(b));
    }
  };

  // Made on the first rename: a folder of pictures all in order needs none.
  // Four bytes a name, beside the names themselves.
  void index() {
    if (indexed_) return;
    indexed_ = true;
    index_.reserve(entries_.size() + given_.size());
    for (std::size_t i = 0; i < entries_.size() + given_.size(); ++i) index_.insert(static_cast<std::uint32_t>(i));
  }

  bool isFileEntry(const std::string& name) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const RealEntry& entry, const std::string& key) { return entry.name < key; });
    return at != entries_.end() && at->name == name && at->kind == EntryKind::kFile;
  }

  std::vector<RealEntry> entries_;
  // The pictures that make each Takeout sidecar name: made on the first
  // rename that takes sidecars along, and kept up to date with the renames
  // after it.
  std::optional<TakeoutNameCount> takeoutMakers_;
  bool listed_ = false;
  FileError listError_ = FileError::kNone;
  std::vector<std::string> given_;
  std::vector<std::string> freed_;
  bool indexed_ = false;
  std::string_view lookUp_;
  std::unordered_set<std::uint32_t, Hash, Equal> index_{0, Hash{this}, Equal{this}};
};

// One file to check: an entry of a walked folder, or an operand.
struct Item {
  std::string_view name;
  const OperandFile* operand = nullptr;  // given as an operand: its path as given
  EntryKind kind = EntryKind::kFile;
};

// What the operands ask, in their order: a folder to walk, the files named
// in one folder, or an operand that cannot be read.
struct Task {
  enum class Kind { kFolder, kGroup, kUnread };
  static constexpr std::size_t kNoGroup = SIZE_MAX;
  Kind kind = Kind::kFolder;
  std::string path;                // kFolder, kUnread: the operand
  std::size_t group = kNoGroup;    // kGroup; kFolder: the files in it named as operands too
  FileError error = FileError::kNone;  // kUnread
  bool folder = false;                 // kUnread: a folder operand
};

// A folder on the walk's way down: the folder, while it is held open; what
// it is; the names of its subfolders still to visit (each ended by a NUL);
// and where its parts stand in the path of the folder at hand.
struct Level {
  std::unique_ptr<RealFolder> folder;
  FileId id;
  std::string pending;
  std::size_t next = 0;       // the next name in `pending`
  std::size_t nameAt = 0;     // its name in the path (below the operand)
  std::size_t prefixEnd = 0;  // the path up to its entries' names
};

// What a file that cannot be read, and is not there to be checked, is.
enum class Unread { kFolder, kPicture, kOther };

class Checker {
 public:
  Checker(const Options& options, Report& report, const Access& access)
      : options_(options), report_(report), access_(access), probes_(jobsFor(options)) {}

  Outcome run() {
    try {
      // Not touched, so it takes no memory until it is given back.
      reserve_.reset(new char[kMemoryReserve]);
      plan();
      for (const Task& task : tasks_) {
        if (stopped()) break;
        perform(task);
      }
    } catch (const std::bad_alloc&) {
      reserve_.reset();
      outOfMemory_ = true;
    }
    return finish();
  }

 private:
  bool stopped() {
    if (stop_ == StopRequest::kNone && interruptRequested()) {
      stop_ = stopRequest();
      if (stop_ == StopRequest::kNone) stop_ = StopRequest::kInterrupt;
    }
    return stop_ != StopRequest::kNone || outputFailed_ || outOfMemory_;
  }

  void fault(int status) { status_ = std::max(status_, status); }

  void complainLine(std::string_view line) {
    if (access_.complain) access_.complain(line);
  }

  void complain(std::string_view path, std::string_view why) {
    complainLine(filled(tr("typwacht: “{path}”: {why}"), {{"path", shownName(path)}, {"why", why}}));
  }

  Hints hintsOfRun() {
    Hints hints;
    hints.wouldChange = options_.dryRun && (tally_.renamed > 0 || tally_.deleted > 0 || tally_.sidecarsRenamed > 0);
    if (hints.wouldChange) hints.command = commandWithoutDryRun(options_);
    hints.unwalked = std::move(unwalked_);
    return hints;
  }

  Outcome finish() {
    Ending ending;
    ending.stop = stop_;
    ending.outOfMemory = outOfMemory_;
    if (access_.progress != nullptr) access_.progress->erase();
    if (!outputFailed_) {
      // Once more, with the room set aside, when memory runs short in it.
      for (int attempt = 0; attempt < 2; ++attempt) {
        try {
          ending.outOfMemory = outOfMemory_;
          if (!report_.summary(tally_, options_.dryRun, ending)) outputFailed_ = true;
          break;
        } catch (const std::bad_alloc&) {
          giveBackReserve();
        }
      }
    }
    if (!outputFailed_ && !outOfMemory_ && stop_ == StopRequest::kNone && !report_.hints(hintsOfRun()))
      outputFailed_ = true;
    if (outOfMemory_) {
      complainLine(tr("typwacht: out of memory, check ended"));
      fault(2);
    }
    if (outputFailed_) {
      // Every act done is told somewhere: the lines the output did not
      // take follow on standard error.
      std::string_view rest = report_.unwritten();
      complainLine(rest.empty() ? tr("typwacht: the output cannot be written, check ended")
                                : tr("typwacht: the output cannot be written, check ended; what it did not take:"));
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        complainLine(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
      fault(2);
    }
    if (tally_.left > 0 || tally_.sidecarsLeft > 0 || tally_.foldersLeft > 0) fault(1);
    if (options_.dryRun && (tally_.renamed > 0 || tally_.deleted > 0 || tally_.sidecarsRenamed > 0)) fault(1);
    Outcome outcome;
    outcome.exitStatus = status_;
    outcome.interrupted = stop_ != StopRequest::kNone;
    outcome.stop = stop_;
    return outcome;
  }

  // Reports a row. Once the output failed, the rows of the pair at hand
  // still go to the report, which keeps what it could not write.
  void emit(const Row& row) {
    tally_.count(row);
    bool written = false;
    try {
      written = report_.row(row);
    } catch (const std::bad_alloc&) {
      // The reserve makes room for this row, the act it tells being done;
      // then the check stops. A second shortage ends it at once.
      if (!giveBackReserve()) throw;
      written = report_.row(row);
    }
    if (!written) outputFailed_ = true;
    if (access_.progress != nullptr) access_.progress->update(tally_);
  }

  // Hands on every line before a rename or deletion, so that the report is
  // never behind the folder; false when the output failed.
  bool readyToAct() {
    if (!outputFailed_ && !report_.handOn()) outputFailed_ = true;
    return !outputFailed_;
  }

  // ---- The operands, in their order ----

  void plan() {
    std::vector<std::string> operands = options_.operands;
    if (operands.empty()) operands.emplace_back(".");
    for (std::string& operand : operands) {
      if (stopped()) return;
      const Result<EntryKind> kind = access_.kindOf(operand);
      if (!kind.ok()) {
        complain(operand, errorText(kind.error));
        fault(2);
      } else if (kind.value == EntryKind::kFolder) {
        planFolder(std::move(operand));
      } else {
        // A file, a dangling link, a FIFO: each is what the walk would
        // make of it in its folder.
        planFile(std::move(operand));
      }
    }
  }

  static Task unreadTask(std::string path, FileError error, bool folder) {
    Task task;
    task.kind = Task::Kind::kUnread;
    task.path = std::move(path);
    task.error = error;
    task.folder = folder;
    return task;
  }

  void planFolder(std::string operand) {
    const Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(operand);
    if (!folder.ok()) {
      tasks_.push_back(unreadTask(std::move(operand), folder.error, true));
      return;
    }
    const FileId id = folder.value->id();
    if (const auto at = taskOfFolder_.find(id); at != taskOfFolder_.end()) {
      // Named twice, the folder is checked once; where its files were named
      // first, with them, there.
      Task& task = tasks_[at->second];
      if (task.kind == Task::Kind::kGroup) {
        task.kind = Task::Kind::kFolder;
        task.path = std::move(operand);
      }
      return;
    }
    taskOfFolder_[id] = tasks_.size();
    Task task;
    task.path = std::move(operand);
    tasks_.push_back(std::move(task));
  }

  void planFile(std::string operand) {
    const os::PathSplit split = os::splitPath(operand);
    const std::string_view prefix = std::string_view(operand).substr(0, split.nameAt);
    // Operands of one folder mostly follow each other (a glob's): its
    // identity is asked once for them.
    if (!lastFolder_ || *lastFolder_ != prefix) {
      const Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(split.folder);
      lastFolder_.reset();
      if (!folder.ok()) {
        tasks_.push_back(unreadTask(std::move(operand), folder.error, false));
        return;
      }
      lastFolder_ = std::string(prefix);
      lastFolderId_ = folder.value->id();
    }
    std::size_t group = Task::kNoGroup;
    if (const auto at = taskOfFolder_.find(lastFolderId_); at != taskOfFolder_.end()) {
      Task& task = tasks_[at->second];
      if (task.group == Task::kNoGroup) task.group = newGroup(split.folder, lastFolderId_);
      group = task.group;
    } else {
      group = newGroup(split.folder, lastFolderId_);
      taskOfFolder_[lastFolderId_] = tasks_.size();
      Task task;
      task.kind = Task::Kind::kGroup;
      task.group = group;
      tasks_.push_back(std::move(task));
    }
    groups_[group].files.push_back(OperandFile{std::move(operand), split.nameAt});
  }

  std::size_t newGroup(std::string folderPath, FileId id) {
    groups_.push_back(Group{std::move(folderPath), {}, false});
    groupOfFolder_[id] = groups_.size() - 1;
    return groups_.size() - 1;
  }

  void perform(const Task& task) {
    switch (task.kind) {
      case Task::Kind::kUnread:
        leaveUnread(task.path, task.error,
                    task.folder                                                           ? Unread::kFolder
                    : hasPictureExtension(std::string_view(task.path).substr(os::splitPath(task.path).nameAt))
                        ? Unread::kPicture
                        : Unread::kOther);
        return;
      case Task::Kind::kGroup:
        if (!groups_[task.group].done) checkGroup(groups_[task.group]);
        return;
      case Task::Kind::kFolder: walk(task.path, task.group); return;
    }
  }

  // A group's files in bytewise order of their names, each name once (as
  // it was named first).
  static void order(Group& group) {
    std::stable_sort(group.files.begin(), group.files.end(),
                     [](const OperandFile& a, const OperandFile& b) { return a.name() < b.name(); });
    group.files.erase(std::unique(group.files.begin(), group.files.end(),
                                  [](const OperandFile& a, const OperandFile& b) { return a.name() == b.name(); }),
                      group.files.end());
  }

  void checkGroupAlone(std::size_t group) {
    if (group != Task::kNoGroup && !groups_[group].done && !stopped()) checkGroup(groups_[group]);
  }

  // The operand files of one folder, none of which the walk reaches.
  void checkGroup(Group& group) {
    group.done = true;
    order(group);
    Result<std::unique_ptr<RealFolder>> folder = access_.openFolder(group.folderPath);
    if (!folder.ok()) {
      for (const OperandFile& file : group.files)
        leaveUnread(file.path, folder.error, hasPictureExtension(file.name()) ? Unread::kPicture : Unread::kOther);
      return;
    }
    FolderNames names(*folder.value, {});
    std::vector<Item> items;
    items.reserve(group.files.size());
    for (const OperandFile& file : group.files) {
      const Result<EntryKind> kind = folder.value->kindOf(file.name());
      // One that is not there (any more) is told so by its probe.
      items.push_back(Item{file.name(), &file, kind.ok() ? kind.value : EntryKind::kFile});
    }
    checkItems(names, items);
    if (options_.recursive) {
      Remembered& memory = remembered_[folder.value->id()];
      for (const OperandFile& file : group.files) memory.checked.emplace(file.name());
      // The names its renames gave stand in the folder now (after a dry
      // run they do not): either way the walk passes over them.
      for (std::string& name : names.namesOfRenames()) {
        memory.checked.insert(name);
        memory.taken.push_back(std::move(name));
      }
    }
  }

  // ---- The walk: a loop, one level of the folders on its way down each ----

  std::string folderPathOf(const std::vector<Level>& levels, std::size_t k) const {
    return k == 0 ? rootPath_ : path_.substr(0, levels[k].prefixEnd - 1);
  }

  void walk(const std::string& operand, std::size_t group) {
    Result<std::unique_ptr<RealFolder>> opened = access_.openFolder(operand);
    if (!opened.ok()) {
      leaveUnread(operand, opened.error, Unread::kFolder);
      checkGroupAlone(group);
      return;
    }
    const FileId rootId = opened.value->id();
    // Met before, named twice or under another operand: not again.
    if (!walked_.insert(rootId).second) return;
    rootPath_ = operand;
    path_ = os::entryPrefix(operand);
    std::vector<Level> levels;
    levels.push_back(Level{std::move(opened.value), rootId, {}, 0, 0, path_.size()});
    visit(levels, 0, group);
    // Levels [1, firstOpen) are closed, and so is one above them that is
    // left with nothing to walk; the operand's stays open.
    std::size_t firstOpen = 1;
    while (!levels.empty() && !stopped()) {
      const std::size_t k = levels.size() - 1;
      if (levels[k].next >= levels[k].pending.size()) {
        // Up: the folder above, opened again when it was closed and has
        // subfolders left to walk.
        const std::unique_ptr<RealFolder> child = std::move(levels[k].folder);
        levels.pop_back();
        if (k == 0) break;
        const std::size_t up = k - 1;
        path_.resize(levels[up].prefixEnd);
        if (!levels[up].folder && levels[up].next < levels[up].pending.size()) {
          if (reopen(levels, up, child.get())) {
            firstOpen = up;
          } else {
            // Moved away meanwhile: its subfolders not yet walked cannot be
            // reached as the walk came, and are left with it.
            leaveUnread(folderPathOf(levels, up), FileError::kNotFound, Unread::kFolder);
            std::string().swap(levels[up].pending);
            levels[up].next = 0;
          }
        }
        continue;
      }
      Level& level = levels[k];
      const std::size_t end = level.pending.find('\0', level.next);
      const std::string name = level.pending.substr(level.next, end - level.next);
      level.next = end + 1;
      if (level.next >= level.pending.size()) {
        std::string().swap(level.pending);
        level.next = 0;
      }
      Result<std::unique_ptr<RealFolder>> sub = level.folder->openFolder(name);
      if (!sub.ok()) {
        // Refused, or removed (or replaced by a file) since the folder was
        // read: a link put in its place is refused, never followed.
        leaveUnread(path_ + name, sub.error, Unread::kFolder);
        continue;
      }
      const FileId id = sub.value->id();
      // Never onto another file system, never a folder met before (a loop,
      // a bind mount, another operand's).
      if (id.device != rootId.device || !walked_.insert(id).second) continue;
      const std::size_t nameAt = path_.size();
      path_ += name;
      path_ += os::kSystemPaths.separator;
      levels.push_back(Level{std::move(sub.value), id, {}, 0, nameAt, path_.size()});
      if (levels.size() - firstOpen + 1 > kMostOpenFolders) levels[firstOpen++].folder.reset();
      visit(levels, levels.size() - 1, Task::kNoGroup);
    }
  }

  // Opens the closed folder of level k again: through the ".." of the
  // folder below it (when that is open), when that is still the folder the
  // walk came down from; else down from the operand's folder by the names
  // that led to it, each checked. False when it cannot be reached so.
  bool reopen(std::vector<Level>& levels, std::size_t k, const RealFolder* child) {
    if (child != nullptr) {
      Result<std::unique_ptr<RealFolder>> up = child->openParent();
      if (up.ok() && up.value->id() == levels[k].id) {
        levels[k].folder = std::move(up.value);
        return true;
      }
    }
    // Every level between the operand's and k is closed.
    std::unique_ptr<RealFolder> at;
    for (std::size_t j = 1; j <= k; ++j) {
      const RealFolder& from = j == 1 ? *levels[0].folder : *at;
      const std::string_view name =
          std::string_view(path_).substr(levels[j].nameAt, levels[j].prefixEnd - 1 - levels[j].nameAt);
      Result<std::unique_ptr<RealFolder>> down = from.openFolder(name);
      if (!down.ok() || down.value->id() != levels[j].id) return false;
      at = std::move(down.value);
    }
    levels[k].folder = std::move(at);
    return true;
  }

  // Checks the files of the folder of level k, with the operand files named
  // in it, and notes its subfolders to walk.
  void visit(std::vector<Level>& levels, std::size_t k, std::size_t group) {
    Level& level = levels[k];
    if (group == Task::kNoGroup) {
      const auto named = groupOfFolder_.find(level.id);
      if (named != groupOfFolder_.end() && !groups_[named->second].done) group = named->second;
    }
    // Reading a large folder takes a while: what was told before it is
    // handed on first.
    if (!readyToAct()) return;
    Result<std::vector<RealEntry>> read = level.folder->list();
    if (!read.ok()) {
      leaveUnread(folderPathOf(levels, k), read.error, Unread::kFolder);
      // The files named in it may still be there to check by their names.
      checkGroupAlone(group);
      return;
    }
    sortByName(read.value);
    const auto rememberedAt = remembered_.find(level.id);
    const Remembered* memory = rememberedAt == remembered_.end() ? nullptr : &rememberedAt->second;
    const auto checkedBefore = [&](std::string_view name) { return memory != nullptr && memory->checked.count(name) != 0; };

    FolderNames names(*level.folder, path_);
    std::vector<Item> items;
    items.reserve(read.value.size());
    bool hasSubfolder = false;
    for (const RealEntry& entry : read.value) {
      if (isHidden(entry.name) && !options_.hidden) continue;
      if (entry.kind == EntryKind::kFolder) {
        hasSubfolder = true;
        if (options_.recursive) {
          level.pending += entry.name;
          level.pending += '\0';
        }
        continue;
      }
      if (!hasCheckedExtension(entry.name) || checkedBefore(entry.name)) continue;
      // The entries move into `names` below, with their strings in place.
      items.push_back(Item{entry.name, nullptr, entry.kind});
    }
    // A folder operand of no picture with subfolders not walked: -r would.
    if (items.empty() && hasSubfolder && !options_.recursive) unwalked_.push_back(folderPathOf(levels, k));
    if (group != Task::kNoGroup) mergeGroup(groups_[group], read.value, items);
    names.take(std::move(read.value));
    if (memory != nullptr)
      for (const std::string& name : memory->taken) names.give(name);
    checkItems(names, items);
  }

  // The operand files named in a walked folder join its items, in name
  // order, each once: an operand is checked whatever its name.
  void mergeGroup(Group& group, const std::vector<RealEntry>& entries, std::vector<Item>& items) {
    group.done = true;
    order(group);
    std::vector<Item> merged;
    merged.reserve(items.size() + group.files.size());
    auto item = items.begin();
    for (const OperandFile& file : group.files) {
      for (; item != items.end() && item->name < file.name(); ++item) merged.push_back(*item);
      if (item != items.end() && item->name == file.name()) {
        merged.push_back(Item{item->name, &file, item->kind});
        ++item;
        continue;
      }
      const auto entry = std::lower_bound(entries.begin(), entries.end(), file.name(),
                                          [](const RealEntry& e, std::string_view name) { return e.name < name; });
      const bool listed = entry != entries.end() && entry->name == file.name();
      merged.push_back(Item{file.name(), &file, listed ? entry->kind : EntryKind::kFile});
    }
    merged.insert(merged.end(), item, items.end());
    items = std::move(merged);
  }

  // ---- The files of one folder ----

  void checkItems(FolderNames& names, std::vector<Item>& items) {
    const ProbeThreads::ProbeOf probeOf = [&](std::size_t i) -> Result<Probe> {
      const Item& item = items[i];
      // Links and special files are not opened at all.
      if (item.kind == EntryKind::kLink || item.kind == EntryKind::kOther) return {Probe{}, FileError::kAccessRefused};
      return names.folder.probe(item.name, false);
    };
    const ProbeThreads::Consume consume = [&](std::size_t i, Result<Probe>& probe) {
      if (stopped()) return false;
      if (!report_.keepUp()) {
        outputFailed_ = true;
        return false;
      }
      act(names, items[i], probe);
      return !stopped();
    };
    probes_.run(items.size(), probeOf, consume);
  }

  static std::string pathOf(const Item& item, const FolderNames& names) {
    return item.operand != nullptr ? item.operand->path : names.prefix + std::string(item.name);
  }
  static std::string prefixOf(const Item& item, const FolderNames& names) {
    return item.operand != nullptr ? std::string(item.operand->prefix()) : names.prefix;
  }

  // What a probe leads to: only a report, or an act (unless a dry run).
  enum class Plan { kReport, kRename, kDelete };

  void act(FolderNames& names, const Item& item, const Result<Probe>& probe) {
    // Told already with its picture: a probe made before that rename is
    // stale, and one made after finds the name gone.
    if (!names.handled.empty() && names.handled.count(item.name) != 0) return;
    Row row;
    row.path = pathOf(item, names);
    const bool picture = hasPictureExtension(item.name);
    if (item.kind == EntryKind::kLink || item.kind == EntryKind::kOther) {
      row.action = Action::kSkipped;
      row.reason = item.kind == EntryKind::kLink ? Reason::kLink : Reason::kSpecial;
      emit(row);
      return;
    }
    if (!probe.ok()) {
      emit(unreadRow(row, probe.error, picture));
      return;
    }
    Plan plan = decide(names, item, probe.value, row);
    if (plan == Plan::kReport || options_.dryRun) {
      finish(names, item, plan, os::Examined(), row);
      return;
    }
    // The pool's probe only looked, maybe on a thread with descriptors of
    // its own. The act needs the examined file held here until it is done:
    // probed again on this thread, and decided on what that probe read.
    os::Examined held;
    const Result<Probe> again = names.folder.probeHolding(item.name, held);
    if (!again.ok()) {
      row.action = Action::kLeft;
      leftChanged(row, again.error);
      emit(row);
      return;
    }
    Row fresh;
    fresh.path = std::move(row.path);
    plan = decide(names, item, again.value, fresh);
    finish(names, item, plan, std::move(held), fresh);
  }

  // The row of a file whose probe failed: one that went is gone, one under
  // another name than a picture's is skipped as not a picture.
  static Row& unreadRow(Row& row, FileError error, bool picture) {
    row.error = error;
    if (error == FileError::kNotFound) {
      row.action = Action::kSkipped;
      row.reason = Reason::kGone;
    } else if (error == FileError::kIsDirectory) {
      row.action = Action::kSkipped;
      row.reason = Reason::kSpecial;
    } else if (!picture) {
      row.action = Action::kSkipped;
      row.reason = Reason::kNotAPicture;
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
  // act, and says what is to be done. The refusals the program makes itself
  // are made here, so that a dry run tells them as the run would.
  Plan decide(const FolderNames& names, const Item& item, const Probe& p, Row& row) const {
    const std::span<const unsigned char> head = p.bytes();
    const bool empty = p.count == 0 && p.size == 0;
    if (!hasPictureExtension(item.name)) {
      // A raw photo or a video under its own extension is in order when
      // its content fits; anything else under another name than a
      // picture's (a sidecar, notes.txt, an operand) is looked at and
      // skipped, never renamed.
      row.action = Action::kSkipped;
      row.reason = Reason::kNotAPicture;
      if (empty) {
        row.found = Found::kEmpty;
        return Plan::kReport;
      }
      row.type = pictureTypeOf(head, p.size);
      if (row.type == PictureType::kUnknown) {
        row.found = Found::kUnknown;
        row.plain = plainKindOf(head);
      } else if (hasKeptExtension(item.name) && isRightExtension(row.type, *extensionOf(item.name))) {
        row.found = Found::kPicture;
        row.action = Action::kOk;
        row.reason = Reason::kNone;
      } else {
        row.found = Found::kPicture;
        row.reason = Reason::kForeignExtension;
      }
      return Plan::kReport;
    }
    if (empty) {
      row.found = Found::kEmpty;
      row.action = Action::kLeft;
      row.reason = Reason::kEmpty;
      if (!options_.deleteEmpty) return Plan::kReport;
      // A read-only file is never deleted, as in the classic run.
      if (p.readOnly) {
        row.reason = Reason::kRefused;
        row.error = FileError::kReadOnly;
        return Plan::kReport;
      }
      return Plan::kDelete;
    }
    row.type = pictureTypeOf(head, p.size);
    if (row.type == PictureType::kUnknown) {
      row.found = Found::kUnknown;
      row.plain = plainKindOf(head);
      row.action = Action::kLeft;
      row.reason = Reason::kUnknownType;
      return Plan::kReport;
    }
    row.found = Found::kPicture;
    if (isRightExtension(row.type, *extensionOf(item.name))) {
      row.action = Action::kOk;
      return Plan::kReport;
    }
    row.action = Action::kLeft;
    row.newPath = prefixOf(item, names) + renamedName(item.name, row.type);
    return Plan::kRename;
  }

  void finish(FolderNames& names, const Item& item, Plan plan, os::Examined held, Row& row) {
    switch (plan) {
      case Plan::kReport: emit(row); return;
      case Plan::kDelete: actOnEmpty(names, item, std::move(held), row); return;
      case Plan::kRename: {
        const std::string prefix = prefixOf(item, names);
        const std::string newName = row.newPath.substr(prefix.size());
        if (renameOne(names, prefix, item.name, newName, std::move(held), row, false))
          renameSidecars(names, prefix, item.name, newName, row.path);
        return;
      }
    }
  }

  void actOnEmpty(FolderNames& names, const Item& item, os::Examined held, Row& row) {
    if (options_.dryRun) {
      row.action = Action::kWouldDelete;
      row.reason = Reason::kNone;
    } else {
      if (!readyToAct()) return;
      const os::ActResult done = names.folder.removeExaminedEmpty(item.name, std::move(held));
      if (done.done()) {
        row.action = Action::kDeleted;
        row.reason = Reason::kNone;
      } else {
        noteUndone(prefixOf(item, names), done, false, row);
      }
    }
    emit(row);
  }

  // Why an act was not done, and where a file it moved stands now when it
  // could not be put back.
  static void noteUndone(const std::string& prefix, const os::ActResult& done, bool renaming, Row& row) {
    row.action = Action::kLeft;
    if (!done.strandedAt.empty()) {
      row.nowAt = prefix + done.strandedAt;
      // What was moved and stays moved: another program's file, or the
      // examined file when its act was refused.
      row.nowAtExamined = !done.otherFile;
    }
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

  // Renames `from` to `to` in the folder under the rules of the check and
  // emits the row; true when it was renamed (or would be). A sidecar goes
  // with its picture even when the output failed since the picture's act.
  bool renameOne(FolderNames& names, const std::string& prefix, std::string_view from, const std::string& to,
                 os::Examined held, Row& row, bool sidecar) {
    row.action = Action::kLeft;
    if (to.size() > kLongestName) {
      row.reason = Reason::kNameTooLong;
    } else if (!names.ensureListed()) {
      row.reason = Reason::kRefused;
      row.error = names.listError();
    } else if (const std::string* holder = names.holderOf(to)) {
      row.reason = Reason::kNameTaken;
      row.takenBy = prefix + *holder;
    } else if (options_.dryRun) {
      row.action = Action::kWouldRename;
    } else {
      if (!readyToAct() && !sidecar) return false;
      const os::ActResult done = names.folder.renameExamined(from, to, std::move(held));
      if (done.done()) {
        row.action = Action::kRenamed;
        if (!done.strandedAt.empty()) row.nowAt = prefix + done.strandedAt;
      } else {
        noteUndone(prefix, done, true, row);
        if (row.reason == Reason::kNameTaken) row.takenBy = row.newPath;
      }
    }
    const bool renamed = row.action != Action::kLeft;
    emit(row);
    if (renamed) {
      try {
        names.renamed(from, to);
      } catch (const std::bad_alloc&) {
        // Told already; the check stops after this picture's sidecars.
        outOfMemory_ = true;
      }
    }
    return renamed;
  }

  // Runs `step` of a pair begun; when memory runs short in it, once more
  // with the room set aside given back, so that a picture's sidecars go
  // with it (the check stops after them).
  template <typename Step>
  void evenWhenShort(const Step& step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      if (!giveBackReserve()) throw;
      step();
    }
  }

  // Memory ran short: the check stops, and the room set aside is given
  // back for what is left to tell. False when it was given back before.
  bool giveBackReserve() {
    outOfMemory_ = true;
    if (!reserve_) return false;
    reserve_.reset();
    return true;
  }

  void renameSidecars(FolderNames& names, const std::string& prefix, std::string_view picture,
                      const std::string& newName, const std::string& picturePath) {
    std::vector<FolderNames::Sidecar> sidecars;
    evenWhenShort([&] { sidecars = names.sidecarsOf(picture, newName); });
    for (const FolderNames::Sidecar& sidecar : sidecars)
      evenWhenShort([&] { renameSidecar(names, prefix, sidecar, picturePath); });
  }

  void renameSidecar(FolderNames& names, const std::string& prefix, const FolderNames::Sidecar& found,
                     const std::string& picturePath) {
    const std::string& sidecar = found.name;
    const std::string& newSidecar = found.newName;
    names.handled.insert(sidecar);
    Row row;
    row.path = prefix + sidecar;
    row.newPath = prefix + newSidecar;
    row.sidecarOf = picturePath;
    if (found.ambiguous) {
      row.action = Action::kLeft;
      row.reason = Reason::kAmbiguous;
      emit(row);
      return;
    }
    os::Examined held;
    if (!options_.dryRun) {
      // Held, not read: a sidecar the user may rename but not read goes
      // along all the same.
      const Result<FileId> found = names.folder.holdFile(sidecar, held);
      if (!found.ok()) {
        row.action = Action::kLeft;
        leftChanged(row, found.error);
        emit(row);
        return;
      }
    }
    renameOne(names, prefix, sidecar, newSidecar, std::move(held), row, true);
  }

  // A folder that cannot be walked, or an operand file whose folder cannot
  // be opened, gets a row of its own: gone when it vanished since it was
  // seen, else unreadable, and left for a person; a file that vanished is
  // skipped, as in the walk, and so is one under another name than a
  // picture's.
  void leaveUnread(std::string path, FileError error, Unread what) {
    const bool gone = error == FileError::kNotFound || error == FileError::kPathNotFound;
    Row row;
    row.path = std::move(path);
    row.folder = what == Unread::kFolder;
    row.action = gone && !row.folder ? Action::kSkipped : Action::kLeft;
    row.reason = gone ? Reason::kGone : Reason::kUnreadable;
    if (what == Unread::kOther && !gone) {
      row.action = Action::kSkipped;
      row.reason = Reason::kNotAPicture;
    }
    row.error = error;
    emit(row);
  }

  const Options& options_;
  Report& report_;
  const Access& access_;
  ProbeThreads probes_;
  Tally tally_;
  std::vector<std::string> unwalked_;  // folder operands of no picture to check, with subfolders not walked
  int status_ = 0;
  StopRequest stop_ = StopRequest::kNone;
  bool outputFailed_ = false;
  bool outOfMemory_ = false;
  std::unique_ptr<char[]> reserve_;

  std::vector<Task> tasks_;
  std::vector<Group> groups_;
  FileIdMap<std::size_t> taskOfFolder_;   // while the operands are read
  FileIdMap<std::size_t> groupOfFolder_;  // the group of operand files of a folder
  std::optional<std::string> lastFolder_;  // the prefix of the last operand file's folder
  FileId lastFolderId_;
  FileIdSet walked_;  // every folder walked, across all operands
  FileIdMap<Remembered> remembered_;
  // The path of the folder at hand up to its entries' names, and the
  // operand the walk began at.
  std::string path_;
  std::string rootPath_;
};

}  // namespace

Outcome check(const Options& options, Report& report, const Access& access) {
  return Checker(options, report, access).run();
}

Outcome runCheck(const Options& options, const Access& access) {
  std::unique_ptr<Report> report;
  try {
    report = options.json ? makeJsonReport(*access.output)
                          : makeTextReport(*access.output, options.verbose, kTextLineEnd);
  } catch (const std::bad_alloc&) {
    // Not even the report could be begun: nothing was looked at.
    if (access.complain) access.complain(tr("typwacht: out of memory, check ended"));
    Outcome outcome;
    outcome.exitStatus = 2;
    return outcome;
  }
  return check(options, *report, access);
}

}  // namespace tw::scan
