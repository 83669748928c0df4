#include "scan/check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
#include "os/fd.h"
#include "os/interrupt.h"
#include "scan/folder_entries.h"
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
// Of them, the most folders read ahead of the one whose files are told
// (each holds its folder open until then), and the most of their entries
// held at once beyond the oldest's.
constexpr std::size_t kMostAhead = 16;
constexpr std::size_t kMostEntriesAhead = std::size_t{1} << 16;
// The largest folder read ahead whole on one thread (ext4: about a
// thousand entries; tmpfs: 1,600), and where the system does not tell a
// folder's size (Windows), the most entries such a read takes: one that
// has more is left to be read when its turn comes.
constexpr std::uint64_t kMostPrefetched = 32 * 1024;
constexpr std::size_t kMostPrefetchedEntries = 2048;
// The most subfolders handed to the probing threads ahead of their turn,
// where those threads open them in tables of their own (so that they hold
// none of the walk's descriptors): enough that every thread finds one
// while the walk tells the others in order. Handed over in batches of half
// as many.
constexpr std::size_t kMostReadAhead = 64;
// How often the walk looks whether its probing threads wait for the disk
// (the process worked less than a quarter of the time its jobs had, while
// the processors stood idle for at least half of it), and the most
// threads it then starts, in steps of the jobs asked.
constexpr std::chrono::milliseconds kWaitingLookEvery{20};
constexpr unsigned kMostWaitingJobs = 4;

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

// Flags of a folder's entries (FolderEntries::flags).
constexpr std::uint8_t kToCheck = 1;  // a file the check reports on
constexpr std::uint8_t kProbing = 2;  // its probe was queued: its note holds the finding

// A folder as the check acts in it: its entries in bytewise order of their
// names (read once, and for operand files only when a rename needs them),
// and every name taken in it in any letter case: the entries', the names
// this run gave, and those its renames freed, which it never gives again
// (the dry run cannot know them free).
class FolderNames {
 public:
  FolderNames(std::shared_ptr<RealFolder> held, std::string prefix)
      : folder(*held), prefix(std::move(prefix)), held_(std::move(held)) {}
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;

  RealFolder& folder;
  // What stands before the name of an entry in its path (a walked folder's;
  // operand files carry their own).
  const std::string prefix;
  // Sidecars told with their picture: no row of their own when they come
  // up as operands.
  std::set<std::string, std::less<>> handled;

  // The entries, as the walk reads them into it; sorted, then taken as the
  // folder's listing.
  FolderEntries& entries() { return entries_; }
  const FolderEntries& entries() const { return entries_; }
  void listed() { listed_ = true; }

  // Lists the folder, when it was not yet.
  bool ensureListed() {
    if (listed_) return listError_ == FileError::kNone;
    listed_ = true;
    struct Into final : EntrySink {
      FolderEntries& entries;
      explicit Into(FolderEntries& entries) : entries(entries) {}
      void entry(std::string_view name, EntryKind kind) override { entries.add(name, kind); }
    } into(entries_);
    if (const FileError error = folder.read(into); error != FileError::kNone) {
      listError_ = error;
      entries_ = FolderEntries();
      return false;
    }
    entries_.sortByName();
    return true;
  }
  FileError listError() const { return listError_; }

  // The name that holds `name` in any letter case, as it is spelt; nullopt
  // when it is free. REQUIRES: ensureListed().
  std::optional<std::string_view> holderOf(std::string_view name) {
    index();
    lookUp_ = name;
    const auto found = index_.find(kLookUp);
    if (found == index_.end()) return std::nullopt;
    return nameOf(*found);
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
      for (std::size_t place = 0; place < entries_.size() && !anyJson_; ++place)
        anyJson_ = entries_.name(entries_.at(place)).ends_with(".json");
      for (std::size_t place = 0; place < entries_.size() && anyJson_; ++place) {
        const FolderEntries::Ref ref = entries_.at(place);
        if (entries_.kind(ref) == EntryKind::kFile && hasCheckedExtension(entries_.name(ref)))
          takeoutMakers_->add(entries_.name(ref));
      }
    }
    std::vector<Sidecar> found;
    const std::string stem = std::string(from) + ".";
    for (std::size_t place = entries_.lowerBound(stem); place < entries_.size(); ++place) {
      const FolderEntries::Ref ref = entries_.at(place);
      const std::string_view name = entries_.name(ref);
      if (!name.starts_with(stem)) break;
      if (entries_.kind(ref) == EntryKind::kFile && isEndingSidecar(from, name))
        found.push_back({std::string(name), sidecarNameAfter(SidecarForm::kEnding, name, from, to)});
    }
    // A folder without a name ending in .json has no Takeout sidecar to
    // find (a mislabelled folder renamed whole asks for each picture).
    if (anyJson_) {
      for (const TakeoutName& takeout : takeoutSidecarNames(from)) {
        const auto same = [&](const Sidecar& sidecar) { return sidecar.name == takeout.name; };
        if (!isFileEntry(takeout.name) || std::any_of(found.begin(), found.end(), same)) continue;
        found.push_back({takeout.name, sidecarNameAfter(takeout.form, takeout.name, from, to),
                         takeoutMakers_->makers(takeout.name) > 1});
      }
      takeoutMakers_->remove(from);
      takeoutMakers_->add(to);
    }
    std::erase_if(found, [](const Sidecar& sidecar) { return sidecar.newName == sidecar.name; });
    std::sort(found.begin(), found.end(), [](const Sidecar& a, const Sidecar& b) { return a.name < b.name; });
    return found;
  }

 private:
  // A name of the index: an entry's place below entries_.size(), then the
  // names given; kLookUp is the name looked up.
  static constexpr std::uint32_t kLookUp = UINT32_MAX;
  std::string_view nameOf(std::uint32_t ref) const {
    if (ref == kLookUp) return lookUp_;
    return ref < entries_.size() ? entries_.name(entries_.at(ref)) : std::string_view(given_[ref - entries_.size()]);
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
    const std::size_t place = entries_.find(name);
    return place != FolderEntries::npos && entries_.kind(entries_.at(place)) == EntryKind::kFile;
  }

  std::shared_ptr<RealFolder> held_;
  FolderEntries entries_;
  // The pictures that make each Takeout sidecar name: made on the first
  // rename that takes sidecars along, and kept up to date with the renames
  // after it.
  std::optional<TakeoutNameCount> takeoutMakers_;
  bool anyJson_ = false;  // an entry's name ends in .json (looked at once, with takeoutMakers_)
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

// Links and special files are not opened at all.
bool isProbed(EntryKind kind) { return kind != EntryKind::kLink && kind != EntryKind::kOther; }

// An operand file of a folder that is none of its entries read, or whose
// folder is not read at all: checked by its name.
struct OperandItem {
  const OperandFile* file = nullptr;
  EntryKind kind = EntryKind::kFile;
  Finding finding;
};

// What the walk has made ready to be told, in the order of the report: a
// folder with its entries read and their probes queued, a row of its own
// (a folder that cannot be walked), or the operand files of a folder whose
// listing failed, checked by their names.
struct Ahead {
  enum class Kind { kFolder, kRow, kGroup };
  Kind kind = Kind::kFolder;
  // kFolder: the folder and its entries; operand files named in it, by the
  // place of their entry; those that are none of its entries, in name order.
  std::unique_ptr<FolderNames> names;
  std::vector<std::pair<std::size_t, const OperandFile*>> operandAt;
  std::vector<OperandItem> operands;
  ProbeThreads::Ticket last = 0;  // the last probe queued for it
  std::uint64_t serial = 0;       // its folder's, for the probing threads
  // kRow: leaveUnread's; kGroup: the group.
  std::string path;
  FileError error = FileError::kNone;
  bool folder = false;
  std::size_t group = SIZE_MAX;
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

// Whether the walk checks the entry `name` of a folder: a file (or a link
// or special file, which it skips) under a checked extension, not hidden
// unless asked, and not checked before as an operand.
bool checksEntry(std::string_view name, EntryKind kind, bool hidden, const Remembered* memory) {
  return kind != EntryKind::kFolder && (!isHidden(name) || hidden) && hasCheckedExtension(name) &&
         (memory == nullptr || memory->checked.count(name) == 0);
}

// A subfolder as the walk holds it once a probing thread has read it (in a
// table of descriptors of its own): by its name in the folder above and the
// identity that read found. It is opened on the walk's thread only when
// something needs it there (an act, a read, its own subfolders), and then
// checked to be that very folder: a folder whose pictures are all in order
// costs the walk no open at all. Another folder under its name by then is
// kNotFound, as a folder that went.
class LateFolder final : public RealFolder {
 public:
  LateFolder(std::shared_ptr<RealFolder> parent, std::string name, FileId id, std::uint64_t size,
             std::unique_ptr<RealFolder> opened)
      : name_(std::move(name)), id_(id), size_(size), owned_(std::move(opened)) {
    if (owned_) {
      opened_.store(owned_.get(), std::memory_order_release);
    } else {
      parent_ = std::move(parent);
    }
  }

  FileId id() const override { return id_; }
  std::uint64_t sizeHint() const override { return size_; }
  FileError read(EntrySink& sink) const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->read(sink) : error_;
  }
  Result<std::unique_ptr<RealFolder>> forThisThread() const override {
    // A thread on a table of its own never opens it there: only a copy of
    // what the walk's thread opened serves it.
    if (threadHasOwnDescriptorTable()) {
      const RealFolder* folder = opened_.load(std::memory_order_acquire);
      if (folder == nullptr) return {nullptr, FileError::kOther};
      return folder->forThisThread();
    }
    const RealFolder* folder = target();
    return folder != nullptr ? folder->forThisThread() : Result<std::unique_ptr<RealFolder>>{nullptr, error_};
  }
  Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->openFolder(name) : Result<std::unique_ptr<RealFolder>>{nullptr, error_};
  }
  Result<std::unique_ptr<RealFolder>> openParent() const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->openParent() : Result<std::unique_ptr<RealFolder>>{nullptr, error_};
  }
  Result<EntryKind> kindOf(std::string_view name) const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->kindOf(name) : Result<EntryKind>{EntryKind::kOther, error_};
  }
  Result<Probe> probe(std::string_view name, bool followLink) const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->probe(name, followLink) : Result<Probe>{Probe{}, error_};
  }
  Result<Probe> probeHolding(std::string_view name, os::Examined& held) const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->probeHolding(name, held) : Result<Probe>{Probe{}, error_};
  }
  Result<FileId> holdFile(std::string_view name, os::Examined& held) const override {
    const RealFolder* folder = target();
    return folder != nullptr ? folder->holdFile(name, held) : Result<FileId>{FileId{}, error_};
  }
  os::ActResult renameExamined(std::string_view from, std::string_view to, os::Examined examined) override {
    RealFolder* folder = target();
    return folder != nullptr ? folder->renameExamined(from, to, std::move(examined)) : os::ActResult{error_};
  }
  os::ActResult removeExaminedEmpty(std::string_view name, os::Examined examined) override {
    RealFolder* folder = target();
    return folder != nullptr ? folder->removeExaminedEmpty(name, std::move(examined)) : os::ActResult{error_};
  }

 private:
  // The folder opened, on the first call; nullptr when it cannot be (why:
  // error_).
  RealFolder* target() const {
    if (RealFolder* folder = opened_.load(std::memory_order_acquire)) return folder;
    const std::lock_guard lock(opening_);
    if (!owned_ && error_ == FileError::kNone) {
      Result<std::unique_ptr<RealFolder>> opened = parent_->openFolder(name_);
      if (!opened.ok()) {
        error_ = opened.error;
      } else if (opened.value->id() != id_) {
        error_ = FileError::kNotFound;
      } else {
        owned_ = std::move(opened.value);
        opened_.store(owned_.get(), std::memory_order_release);
      }
      // The folder above is held no longer than needed.
      parent_.reset();
    }
    return opened_.load(std::memory_order_acquire);
  }

  mutable std::mutex opening_;
  mutable std::shared_ptr<RealFolder> parent_;
  const std::string name_;
  const FileId id_;
  const std::uint64_t size_;
  mutable std::unique_ptr<RealFolder> owned_;
  mutable std::atomic<RealFolder*> opened_ = nullptr;
  mutable FileError error_ = FileError::kNone;
};

// A subfolder read ahead of its turn, whole, on whatever thread: opened
// there in the folder above, then read, sorted and its files probed in one
// go, as the walk will find it when it comes to it. One that is large, or
// lies on another file system, is only opened, and read when its turn
// comes.
struct Prefetched final : FolderTask {
  std::string name;  // in its level's `pending`
  std::shared_ptr<RealFolder> parent;
  std::uint64_t device = 0;  // the walk's file system
  bool hidden = false;       // hidden files are checked
  bool queued = false;
  ProbeThreads::Ticket ticket = 0;
  // What the thread found: why it could not open it, its identity and
  // size, its entries with their findings when it read it, and the folder
  // itself where it was opened in the walk's table.
  FileError openError = FileError::kNone;
  FileId id;
  std::uint64_t size = 0;
  bool read = false;
  FileError readError = FileError::kNone;
  FolderEntries entries;
  std::unique_ptr<RealFolder> opened;

  explicit Prefetched(std::string name) : name(std::move(name)) {}

  void run(const RealFolder& above) override {
    Result<std::unique_ptr<RealFolder>> sub = above.openFolder(name);
    if (!sub.ok()) {
      openError = sub.error;
      return;
    }
    const RealFolder& here = *sub.value;
    id = here.id();
    size = here.sizeHint();
    if (id.device == device && size <= kMostPrefetched) {
      struct Reader final : EntrySink {
        Prefetched& task;
        const RealFolder& here;
        bool tooMany = false;
        Reader(Prefetched& task, const RealFolder& here) : task(task), here(here) {}
        void entry(std::string_view name, EntryKind kind) override {
          FolderEntries& entries = task.entries;
          if (tooMany || entries.size() == kMostPrefetchedEntries) {
            tooMany = true;
            return;
          }
          const FolderEntries::Ref ref = entries.add(name, kind);
          if (!checksEntry(name, kind, task.hidden, nullptr)) return;
          if (!isProbed(kind)) {
            entries.setFlags(ref, kToCheck);
            return;
          }
          entries.setFlags(ref, kToCheck | kProbing);
          *static_cast<Finding*>(entries.note(ref)) = findingOf(here.probe(name, false));
        }
      } reader(*this, here);
      readError = here.read(reader);
      if (reader.tooMany) {
        entries = FolderEntries();
      } else {
        if (readError == FileError::kNone) entries.sortByName();
        read = true;
      }
    }
    // Opened in the walk's own table: the walk keeps it.
    if (!threadHasOwnDescriptorTable()) opened = std::move(sub.value);
  }
};

// A folder on the walk's way down: the folder, while it is held open; what
// it is; the names of its subfolders still to visit (each ended by a NUL);
// and where its parts stand in the path of the folder at hand.
struct Level {
  std::shared_ptr<RealFolder> folder;
  FileId id;
  std::string pending;
  std::size_t next = 0;       // the next name in `pending`
  std::size_t nameAt = 0;     // its name in the path (below the operand)
  std::size_t prefixEnd = 0;  // the path up to its entries' names
  // The subfolders of `pending` opened ahead of their turn, in its order,
  // and where the next one to open stands in it.
  std::vector<std::unique_ptr<Prefetched>> prefetched;
  std::size_t prefetchAt = 0;
  // Tells the folder apart for the probing threads, which open its
  // subfolders ahead in a copy of it they fetch once.
  std::uint64_t serial = ProbeThreads::newSerial();
};

// Probes queued into a folder's entries made here must not outlive them:
// when memory runs short before they are settled (or put ahead), the
// probes end before the entries go.
class StopProbesOnThrow {
 public:
  explicit StopProbesOnThrow(ProbeThreads& probes) : probes_(probes), before_(std::uncaught_exceptions()) {}
  ~StopProbesOnThrow() {
    if (std::uncaught_exceptions() > before_) probes_.stop();
  }
  StopProbesOnThrow(const StopProbesOnThrow&) = delete;
  StopProbesOnThrow& operator=(const StopProbesOnThrow&) = delete;

 private:
  ProbeThreads& probes_;
  const int before_;
};

// What a file that cannot be read, and is not there to be checked, is.
enum class Unread { kFolder, kPicture, kOther };

class Checker {
 public:
  Checker(const Options& options, Report& report, const Access& access)
      : options_(options), report_(report), access_(access), jobs_(jobsFor(options)), probes_(jobs_) {
    // The folders held open, of the walk's way down and made ready ahead,
    // stay well within the descriptors this process may open.
    const std::size_t room = std::max<std::size_t>(os::descriptorLimit() / 2, 8);
    const std::size_t folders = std::min(kMostOpenFolders, room);
    mostAhead_ = std::min<std::size_t>(kMostAhead, folders / 4);
    mostOpenLevels_ = folders - mostAhead_;
    // Where they would open them in the walk's table, as many as it may
    // hold open for them.
    mostReadAhead_ = jobs_ > 1 && freshDescriptorTablesExist() ? kMostReadAhead : mostAhead_;
  }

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
    // Stopped with folders still ahead: their probes end before they go.
    probes_.stop();
    ahead_.clear();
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

  // Raises the status and never lowers it: a 1 after a 2 leaves 2.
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

  // Counts a row that the report passes over, as emit would.
  void count(const Row& row) {
    tally_.count(row);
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
    const FileId id = folder.value->id();
    Ahead ahead;
    const StopProbesOnThrow guard(probes_);
    ahead.names = std::make_unique<FolderNames>(std::shared_ptr<RealFolder>(std::move(folder.value)), std::string());
    RealFolder& real = ahead.names->folder;
    ahead.operands.reserve(group.files.size());
    for (const OperandFile& file : group.files) {
      const Result<EntryKind> kind = real.kindOf(file.name());
      // One that is not there (any more) is told so by its probe.
      ahead.operands.push_back(OperandItem{&file, kind.ok() ? kind.value : EntryKind::kFile, {}});
    }
    const std::uint64_t serial = ProbeThreads::newSerial();
    for (OperandItem& operand : ahead.operands)
      if (isProbed(operand.kind)) ahead.last = probes_.queue(real, serial, operand.file->name(), &operand.finding);
    probes_.flush();
    checkAhead(ahead);
    if (options_.recursive) {
      Remembered& memory = remembered_[id];
      for (const OperandFile& file : group.files) memory.checked.emplace(file.name());
      // The names its renames gave stand in the folder now (after a dry
      // run they do not): either way the walk passes over them.
      for (std::string& name : ahead.names->namesOfRenames()) {
        memory.checked.insert(name);
        memory.taken.push_back(std::move(name));
      }
    }
  }

  // ---- The walk: a loop, one level of the folders on its way down each ----
  //
  // The walk reads the folders ahead of the report: while a folder's files
  // are told, the next folders are read and their files probed, so that
  // the probing threads stay busy across small folders. What it makes
  // ready waits in `ahead_`, in the order of the report, until a budget of
  // folders and entries is spent; then the oldest is told.

  std::string folderPathOf(const std::vector<Level>& levels, std::size_t k) const {
    return k == 0 ? rootPath_ : path_.substr(0, levels[k].prefixEnd - 1);
  }

  void aheadRow(std::string path, FileError error, Unread what) {
    Ahead ahead;
    ahead.kind = Ahead::Kind::kRow;
    ahead.path = std::move(path);
    ahead.error = error;
    ahead.folder = what == Unread::kFolder;
    ahead_.push_back(std::move(ahead));
  }

  void aheadGroup(std::size_t group) {
    if (group == Task::kNoGroup || groups_[group].done) return;
    Ahead ahead;
    ahead.kind = Ahead::Kind::kGroup;
    ahead.group = group;
    ahead_.push_back(std::move(ahead));
  }

  // Tells the oldest folder made ready.
  void tellOldest() {
    Ahead ahead = std::move(ahead_.front());
    ahead_.erase(ahead_.begin());
    const StopProbesOnThrow guard(probes_);
    if (ahead.names) heldEntries_ -= ahead.names->entries().size();
    switch (ahead.kind) {
      case Ahead::Kind::kRow:
        leaveUnread(std::move(ahead.path), ahead.error, ahead.folder ? Unread::kFolder : Unread::kOther);
        return;
      case Ahead::Kind::kGroup: checkGroupAlone(ahead.group); return;
      case Ahead::Kind::kFolder: checkAhead(ahead); return;
    }
  }

  // Tells what is ready while more is held than the budget allows (all of
  // it with `all`).
  void keepAhead(bool all) {
    while (!ahead_.empty() && !stopped() &&
           (all || ahead_.size() > mostAhead_ || heldEntries_ > kMostEntriesAhead))
      tellOldest();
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
    // What was read ahead writes into the levels: when the walk ends it
    // waits for those reads, or they end with the probes (a stop, a
    // shortage of memory), before the levels go.
    struct EndReads {
      Checker& checker;
      std::vector<Level>& levels;
      const int before = std::uncaught_exceptions();
      ~EndReads() {
        if (std::uncaught_exceptions() > before || checker.stopped()) {
          checker.probes_.stop();
        } else {
          for (Level& level : levels) checker.dropPrefetched(level);
        }
        checker.prefetched_ = 0;
      }
    } endReads{*this, levels};
    levels.push_back(Level{std::move(opened.value), rootId, {}, 0, 0, path_.size(), {}, 0});
    visit(levels, 0, group);
    // Levels [1, firstOpen) are closed, and so is one above them that is
    // left with nothing to walk; the operand's stays open.
    std::size_t firstOpen = 1;
    while (!levels.empty() && !stopped()) {
      keepAhead(false);
      const std::size_t k = levels.size() - 1;
      if (levels[k].next >= levels[k].pending.size()) {
        // Up: the folder above, opened again when it was closed and has
        // subfolders left to walk.
        dropPrefetched(levels[k]);
        const std::shared_ptr<RealFolder> child = std::move(levels[k].folder);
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
            aheadRow(folderPathOf(levels, up), FileError::kNotFound, Unread::kFolder);
            dropPrefetched(levels[up]);
            std::string().swap(levels[up].pending);
            levels[up].next = 0;
          }
        }
        continue;
      }
      prefetch(levels[k], rootId);
      Level& level = levels[k];
      const std::size_t end = level.pending.find('\0', level.next);
      const std::string name = level.pending.substr(level.next, end - level.next);
      level.next = end + 1;
      std::unique_ptr<Prefetched> early = takePrefetched(level, name);
      if (level.next >= level.pending.size()) {
        dropPrefetched(level);
        std::string().swap(level.pending);
        level.next = 0;
      }
      Result<std::unique_ptr<RealFolder>> sub{nullptr, FileError::kNone};
      if (early) {
        await(*early);
        if (stopped()) {
          probes_.stop();
          break;
        }
        sub.error = early->openError;
      } else {
        sub = levels[k].folder->openFolder(name);
      }
      if (!sub.ok()) {
        // Refused, or removed (or replaced by a file) since the folder was
        // read: a link put in its place is refused, never followed.
        aheadRow(path_ + name, sub.error, Unread::kFolder);
        continue;
      }
      std::shared_ptr<RealFolder> folder =
          early ? std::make_shared<LateFolder>(levels[k].folder, name, early->id, early->size, std::move(early->opened))
                : std::shared_ptr<RealFolder>(std::move(sub.value));
      const FileId id = folder->id();
      // Never onto another file system, never a folder met before (a loop,
      // a bind mount, another operand's).
      if (id.device != rootId.device || !walked_.insert(id).second) continue;
      const std::size_t nameAt = path_.size();
      path_ += name;
      path_ += os::kSystemPaths.separator;
      levels.push_back(Level{std::move(folder), id, {}, 0, nameAt, path_.size(), {}, 0});
      if (levels.size() - firstOpen + 1 > mostOpenLevels_) levels[firstOpen++].folder.reset();
      // Read on a thread, and none of its names checked before as an
      // operand's (which that thread could not know): as it was read.
      if (early && early->read && memoryOf(id) == nullptr) {
        Ahead ahead;
        ahead.names = std::make_unique<FolderNames>(levels.back().folder, path_);
        ahead.names->entries() = std::move(early->entries);
        ahead.serial = ProbeThreads::newSerial();
        afterRead(levels, levels.size() - 1, Task::kNoGroup, std::move(ahead), early->readError);
      } else {
        visit(levels, levels.size() - 1, Task::kNoGroup);
      }
    }
    keepAhead(true);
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
    std::shared_ptr<RealFolder> at;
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

  bool checksEntry(std::string_view name, EntryKind kind, const Remembered* memory) const {
    return scan::checksEntry(name, kind, options_.hidden, memory);
  }

  const Remembered* memoryOf(const FileId& id) const {
    const auto at = remembered_.find(id);
    return at == remembered_.end() ? nullptr : &at->second;
  }

  // Reads the folder of level k, queueing the probes of its files as they
  // are read, with the operand files named in it; notes its subfolders to
  // walk, and puts it ahead to be told.
  void visit(std::vector<Level>& levels, std::size_t k, std::size_t group) {
    Level& level = levels[k];
    // Reading a large folder takes a while: what was told before it is
    // handed on first.
    if (!readyToAct()) return;
    const Remembered* memory = memoryOf(level.id);
    Ahead ahead;
    const StopProbesOnThrow guard(probes_);
    ahead.names = std::make_unique<FolderNames>(level.folder, path_);
    ahead.serial = ProbeThreads::newSerial();
    // Every entry is kept (a rename needs them all); the files to check
    // are probed as soon as they are read, in the order the folder gives
    // them, and told in the order of their names once it is read through.
    struct Reader final : EntrySink {
      Checker& checker;
      Ahead& ahead;
      const Remembered* memory;
      Reader(Checker& checker, Ahead& ahead, const Remembered* memory)
          : checker(checker), ahead(ahead), memory(memory) {}
      void entry(std::string_view name, EntryKind kind) override {
        FolderEntries& entries = ahead.names->entries();
        const FolderEntries::Ref ref = entries.add(name, kind);
        if (!checker.checksEntry(name, kind, memory)) return;
        if (!isProbed(kind)) {
          entries.setFlags(ref, kToCheck);
          return;
        }
        entries.setFlags(ref, kToCheck | kProbing);
        ahead.last = checker.probes_.queue(ahead.names->folder, ahead.serial, entries.name(ref),
                                           static_cast<Finding*>(entries.note(ref)));
      }
      void pieceRead() override { checker.probes_.flush(); }
    } reader(*this, ahead, memory);
    const FileError error = level.folder->read(reader);
    probes_.flush();
    if (error == FileError::kNone) ahead.names->entries().sortByName();
    afterRead(levels, k, group, std::move(ahead), error);
  }

  // A folder read, its entries sorted (or why it could not be read): its
  // subfolders noted to walk, the operand files named in it joined, and
  // all of it put ahead to be told.
  void afterRead(std::vector<Level>& levels, std::size_t k, std::size_t group, Ahead ahead, FileError error) {
    const StopProbesOnThrow guard(probes_);
    Level& level = levels[k];
    if (group == Task::kNoGroup) {
      const auto named = groupOfFolder_.find(level.id);
      if (named != groupOfFolder_.end() && !groups_[named->second].done) group = named->second;
    }
    if (error != FileError::kNone) {
      // Its probes write into its entries: they end before it goes.
      probes_.settle(ahead.last);
      aheadRow(folderPathOf(levels, k), error, Unread::kFolder);
      // The files named in it may still be there to check by their names.
      aheadGroup(group);
      return;
    }
    FolderNames& names = *ahead.names;
    FolderEntries& entries = names.entries();
    names.listed();
    bool hasSubfolder = false;
    bool anyToCheck = false;
    for (std::size_t place = 0; place < entries.size(); ++place) {
      const FolderEntries::Ref ref = entries.at(place);
      if ((entries.flags(ref) & kToCheck) != 0) anyToCheck = true;
      if (entries.kind(ref) != EntryKind::kFolder) continue;
      const std::string_view name = entries.name(ref);
      if (isHidden(name) && !options_.hidden) continue;
      hasSubfolder = true;
      if (options_.recursive) {
        level.pending += name;
        level.pending += '\0';
      }
    }
    if (group != Task::kNoGroup) mergeGroup(groups_[group], ahead);
    // A folder operand of no picture with subfolders not walked: -r would.
    if (!anyToCheck && ahead.operandAt.empty() && ahead.operands.empty() && hasSubfolder && !options_.recursive)
      unwalked_.push_back(folderPathOf(levels, k));
    if (const Remembered* memory = memoryOf(level.id))
      for (const std::string& name : memory->taken) names.give(name);
    heldEntries_ += entries.size();
    ahead_.push_back(std::move(ahead));
  }

  // ---- Folders read ahead on the probing threads ----
  //
  // A small subfolder of the folder at hand is opened by the walk ahead of
  // its turn and then read, sorted and probed whole on one thread, as many
  // at once as there are threads: so a tree of small folders keeps every
  // thread busy. A large one is read when its turn comes, in pieces, with
  // its probes spread over all threads.

  // Has the next subfolders of the folder of level k opened ahead of their
  // turn on the probing threads, as many as the budget allows, and the
  // small ones read there.
  void prefetch(Level& level, FileId root) {
    // Topped up by halves: one hand-over to the threads for many folders.
    if (prefetched_ > mostReadAhead_ / 2 || !level.folder || level.prefetchAt >= level.pending.size()) return;
    // The threads fetch the folder from this thread's table: it is opened
    // here first, where it was read on a thread.
    if (!level.folder->forThisThread().ok()) return;
    FolderTask* batch[kMostReadAhead];
    ProbeThreads::Ticket tickets[kMostReadAhead];
    std::size_t count = 0;
    const auto handOver = [&] {
      probes_.queue(*level.folder, level.serial, std::span<FolderTask* const>(batch, count), tickets);
      for (std::size_t i = 0; i < count; ++i)
        level.prefetched[level.prefetched.size() - count + i]->ticket = tickets[i];
      count = 0;
    };
    while (prefetched_ < mostReadAhead_ && level.prefetchAt < level.pending.size()) {
      const std::size_t end = level.pending.find('\0', level.prefetchAt);
      auto task = std::make_unique<Prefetched>(level.pending.substr(level.prefetchAt, end - level.prefetchAt));
      task->hidden = options_.hidden;
      task->device = root.device;
      task->parent = level.folder;
      task->queued = true;
      level.prefetchAt = end + 1;
      batch[count++] = task.get();
      level.prefetched.push_back(std::move(task));
      ++prefetched_;
      if (count == kMostReadAhead) handOver();
    }
    if (count > 0) handOver();
  }

  // The subfolder `name` of level k read ahead, when it was; nullptr else.
  std::unique_ptr<Prefetched> takePrefetched(Level& level, const std::string& name) {
    if (level.prefetched.empty() || level.prefetched.front()->name != name) return nullptr;
    std::unique_ptr<Prefetched> task = std::move(level.prefetched.front());
    level.prefetched.erase(level.prefetched.begin());
    --prefetched_;
    return task;
  }

  // Waits for a folder read ahead, telling what is ready meanwhile (all of
  // it comes before that folder in the report).
  // A stop meanwhile waits for nothing more.
  void await(Prefetched& task) {
    while (!probes_.ready(task.ticket) && !ahead_.empty() && !stopped()) tellOldest();
    if (stopped()) return;
    probes_.settle(task.ticket);
    if (!task.ran) task.run(*task.parent);
    growWhenWaiting();
  }

  // Cold, the probing threads spend their time waiting for the disk, one
  // read each: more threads than cores keep more reads in flight. Where
  // the process worked less than a quarter of the time its jobs had since
  // the last look, and the processors were not busy with other work (they
  // stood idle for half of that time at least), as many threads again are
  // started.
  void growWhenWaiting() {
    // A -j given is the user's bound.
    const unsigned jobs = jobs_;
    if (options_.jobs != 0 || jobs == 1 || waitingThreads_ >= (kMostWaitingJobs - 1) * jobs) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < kWaitingLookEvery) return;
    const double worked = os::processorSeconds();
    const double idle = os::idleProcessorSeconds();
    const double wall = std::chrono::duration<double>(now - lastLook_).count();
    const double before = lastWorked_;
    const double idleBefore = lastIdle_;
    lastLook_ = now;
    lastWorked_ = worked;
    lastIdle_ = idle;
    if (before < 0 || worked < 0 || idleBefore < 0 || idle < 0) return;
    if ((worked - before) * 4 >= wall * jobs || (idle - idleBefore) * 2 < wall * jobs) return;
    probes_.addThreads(jobs);
    waitingThreads_ += jobs;
    // And folders ahead for them all (where the threads open them).
    if (mostReadAhead_ >= kMostReadAhead) mostReadAhead_ = kMostReadAhead * (1 + waitingThreads_ / jobs);
  }

  // Lets go of what was read ahead for a level that is left (or the
  // walk's end): its reads end first.
  void dropPrefetched(Level& level) {
    for (const auto& task : level.prefetched) probes_.settle(task->ticket);
    prefetched_ -= level.prefetched.size();
    level.prefetched.clear();
    level.prefetchAt = 0;
  }

  // The operand files named in a walked folder join its files, in name
  // order, each once: an operand is checked whatever its name.
  void mergeGroup(Group& group, Ahead& ahead) {
    const std::uint64_t serial = ahead.serial;
    group.done = true;
    order(group);
    FolderEntries& entries = ahead.names->entries();
    for (const OperandFile& file : group.files) {
      const std::size_t place = entries.find(file.name());
      if (place == FolderEntries::npos) {
        ahead.operands.push_back(OperandItem{&file, EntryKind::kFile, {}});
        continue;
      }
      ahead.operandAt.emplace_back(place, &file);
      const FolderEntries::Ref ref = entries.at(place);
      if ((entries.flags(ref) & kProbing) != 0) continue;
      const EntryKind kind = entries.kind(ref);
      if (!isProbed(kind)) {
        entries.setFlags(ref, entries.flags(ref) | kToCheck);
        continue;
      }
      entries.setFlags(ref, entries.flags(ref) | kToCheck | kProbing);
      ahead.last =
          probes_.queue(ahead.names->folder, serial, entries.name(ref), static_cast<Finding*>(entries.note(ref)));
    }
    // In place now: no more is added to them.
    for (OperandItem& operand : ahead.operands)
      ahead.last = probes_.queue(ahead.names->folder, serial, operand.file->name(), &operand.finding);
    probes_.flush();
  }

  // ---- The files of one folder, told ----

  // Tells the files of a folder made ready, in bytewise order of their
  // names: its entries to check and the operand files named in it.
  void checkAhead(Ahead& ahead) {
    probes_.settle(ahead.last);
    FolderNames& names = *ahead.names;
    FolderEntries& entries = names.entries();
    // A group's folder may be listed while its files are told (for a
    // rename): those entries are none of its files.
    const std::size_t count = entries.size();
    std::size_t place = 0;
    auto operandAt = ahead.operandAt.begin();
    auto operand = ahead.operands.begin();
    // The entries some places ahead are asked for early, so that their
    // reads overlap rather than wait one after the other.
    constexpr std::size_t kPrefetchAhead = 16;
    for (;;) {
      for (; place < count; ++place) {
        entries.prefetch(place + kPrefetchAhead);
        if ((entries.flags(entries.at(place)) & kToCheck) != 0) break;
      }
      const bool entryLeft = place < count;
      if (!entryLeft && operand == ahead.operands.end()) return;
      Item item;
      Finding* finding = nullptr;
      if (entryLeft &&
          (operand == ahead.operands.end() || entries.name(entries.at(place)) < operand->file->name())) {
        const FolderEntries::Ref ref = entries.at(place);
        item.name = entries.name(ref);
        item.kind = entries.kind(ref);
        finding = static_cast<Finding*>(entries.note(ref));
        while (operandAt != ahead.operandAt.end() && operandAt->first < place) ++operandAt;
        if (operandAt != ahead.operandAt.end() && operandAt->first == place) item.operand = operandAt->second;
        ++place;
      } else {
        item.name = operand->file->name();
        item.operand = operand->file;
        item.kind = operand->kind;
        finding = &operand->finding;
        ++operand;
      }
      if (stopped()) return;
      if (!report_.keepUp()) {
        outputFailed_ = true;
        return;
      }
      // No probe came to it on a thread (its folder could not be had
      // there): made here.
      if (isProbed(item.kind) && !finding->probed()) *finding = findingOf(names.folder.probe(item.name, false));
      act(names, item, *finding);
      if (stopped()) return;
    }
  }

  static std::string pathOf(const Item& item, const FolderNames& names) {
    if (item.operand != nullptr) return item.operand->path;
    std::string path;
    path.reserve(names.prefix.size() + item.name.size());
    path.append(names.prefix).append(item.name);
    return path;
  }
  static std::string prefixOf(const Item& item, const FolderNames& names) {
    return item.operand != nullptr ? std::string(item.operand->prefix()) : names.prefix;
  }

  // What a probe leads to: only a report, or an act (unless a dry run).
  enum class Plan { kReport, kRename, kDelete };

  void act(FolderNames& names, const Item& item, const Finding& probe) {
    // Told already with its picture: a probe made before that rename is
    // stale, and one made after finds the name gone.
    if (!names.handled.empty() && names.handled.count(item.name) != 0) return;
    Row row;
    if (item.kind == EntryKind::kLink || item.kind == EntryKind::kOther) {
      row.path = pathOf(item, names);
      row.action = Action::kSkipped;
      row.reason = item.kind == EntryKind::kLink ? Reason::kLink : Reason::kSpecial;
      emit(row);
      return;
    }
    if (!probe.ok()) {
      row.path = pathOf(item, names);
      emit(unreadRow(row, probe.fileError(), hasPictureExtension(item.name)));
      return;
    }
    Plan plan = decide(names, item, probe, row);
    // Most files of a folder are in order, and their rows go nowhere but
    // into the tally: no path is made for them.
    if (plan == Plan::kReport && !report_.writes(row.action)) {
      count(row);
      return;
    }
    row.path = pathOf(item, names);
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
    plan = decide(names, item, findingOf(again), fresh);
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
  Plan decide(const FolderNames& names, const Item& item, const Finding& p, Row& row) const {
    const bool empty = p.empty();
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
      row.type = p.pictureType();
      if (row.type == PictureType::kUnknown) {
        row.found = Found::kUnknown;
        row.plain = p.plainKind();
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
      if (p.readOnly()) {
        row.reason = Reason::kRefused;
        row.error = FileError::kReadOnly;
        return Plan::kReport;
      }
      return Plan::kDelete;
    }
    row.type = p.pictureType();
    if (row.type == PictureType::kUnknown) {
      row.found = Found::kUnknown;
      row.plain = p.plainKind();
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
    } else if (const std::optional<std::string_view> holder = names.holderOf(to)) {
      row.reason = Reason::kNameTaken;
      row.takenBy = prefix + std::string(*holder);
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
  // What the walk made ready and has not told yet, in the order of the
  // report, with the entries they hold; the probes write into them, so the
  // probes go first (below).
  // (Few: a vector, which takes no memory until it is used.)
  std::vector<Ahead> ahead_;
  std::size_t heldEntries_ = 0;
  std::size_t prefetched_ = 0;  // subfolders opened ahead of their turn, on all levels
  std::size_t mostAhead_ = kMostAhead;
  std::size_t mostReadAhead_ = kMostAhead;
  const unsigned jobs_;  // asked once: the system's count of cores is read from a file
  // The threads started beyond the jobs, and when the walk last looked
  // whether its threads wait for the disk.
  unsigned waitingThreads_ = 0;
  std::chrono::steady_clock::time_point lastLook_ = std::chrono::steady_clock::now();
  double lastWorked_ = -1;  // the process's processor time then; negative before the first look
  double lastIdle_ = -1;    // the machine's idle time then
  std::size_t mostOpenLevels_ = kMostOpenFolders - kMostAhead;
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
  // As many folders and files open as the system allows: a folder full of
  // mislabelled downloads must not run out of them.
  os::raiseDescriptorLimit();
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
