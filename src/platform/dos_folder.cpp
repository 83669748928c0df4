// The program's folder: tw::Folder over the DOS view of the current folder,
// the same on every system: the DOS view holds the system calls.
#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "dos/dos_view.h"
#include "dos/kept_names.h"
#include "platform/folder.h"
#include "platform/run_index.h"
#include "platform/start_names.h"

namespace tw {

namespace {

dos::Access accessOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadWrite: return dos::Access::kReadWrite;
    case OpenMode::kWriteOnly: return dos::Access::kWrite;
    case OpenMode::kReadOnly: return dos::Access::kRead;
  }
  return dos::Access::kRead;
}

// A picture or listing open for the run. Identity and length come from
// what the DOS view found right after opening it.
class DosOpenFile : public OpenFile {
 public:
  DosOpenFile(os::Fd file, const dos::FileFacts& opened)
      : file_(std::move(file)), id_(opened.id), length_(opened.size), changed_(opened.changed) {}

  Result<std::size_t> read(std::span<char> buffer) override { return file_.read(buffer); }

  Result<std::uint64_t> length() override { return {length_}; }

  FileId id() const override { return id_; }

  std::optional<std::int64_t> changed() const override {
    return changed_ != 0 ? std::optional<std::int64_t>(changed_) : std::nullopt;
  }

  FileError close() override { return file_.close(); }

  os::Examined hold() const override { return os::holdOpen(file_, id_); }

 private:
  os::Fd file_;
  const FileId id_;
  const std::uint64_t length_;
  const std::int64_t changed_;
};

class DosFolder : public RunFolder, private PictureLooks {
 public:
  DosFolder(Result<dos::DosView> opened, RunIndex* index, std::unique_ptr<StartNames> start)
      : view_(std::move(opened.value)), unusable_(opened.error), index_(index), start_(std::move(start)) {
    // Every table of the folder and every name resolved afresh take the
    // run's aliases. The program asks for them only once the kept names
    // have fixed them (StartNames::settle).
    if (index_ != nullptr && index_->isOf(view_)) view_.useRunAliases(index_);
  }

  PictureLooks* looks() override {
#ifdef _WIN32
    // Windows keeps the probe alone: its opens are not the ones measured
    // here, and its handles share one table anyway. Without looks offered,
    // target and look are never called.
    return nullptr;
#else
    return unusable_ == FileError::kNone && frozen_.has_value() ? this : nullptr;
#endif
  }

 private:
  std::optional<std::string> target(std::string_view shortName, std::string_view listedName) override {
    // Only against the frozen table is the name on disk a thing of this
    // thread alone; resolved afresh it would read the folder.
    if (!frozen_ || dos::isInvalidName(shortName)) return std::nullopt;
    Result<std::string> disk = diskName(shortName);
    if (!disk.ok() || !isListedAs(disk.value, listedName)) return std::nullopt;
    return std::move(disk.value);
  }

  std::optional<PictureLook> look(const std::string& target) const noexcept override {
    try {
      // The DOS view's open is const and holds nothing of its own but the
      // folder's descriptor, so any thread may take it. A link is not
      // followed: the way through it (/proc/self/fd) is the process's table
      // of descriptors, not necessarily the looking thread's.
      PictureLook look;
      dos::FileFacts facts;
      Result<os::Fd> opened{os::Fd{}, FileError::kAccessRefused};
      for (const dos::Access access : {dos::Access::kReadWrite, dos::Access::kWrite, dos::Access::kRead}) {
        ++look.opens;
        opened = view_.open(target, access, &facts, dos::Links::kRefuse);
        if (!aModestModeMayGetPast(opened.error)) break;
      }
      if (!opened.ok() || facts.size == 0) return std::nullopt;
      look.length = facts.size;
      std::size_t filled = 0;
      while (filled < look.head.size()) {
        const Result<std::size_t> got = opened.value.read(std::span<char>(look.head).subspan(filled));
        if (!got.ok()) return std::nullopt;
        if (got.value == 0) break;
        filled += std::min(got.value, look.head.size() - filled);
      }
      if (opened.value.close() != FileError::kNone) return std::nullopt;
      return look;
    } catch (...) {
      return std::nullopt;
    }
  }

 protected:
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode,
                                           std::string_view listedName) override {
    const Result<std::string> disk = diskName(name);
    if (!disk.ok()) return {nullptr, disk.error};
    // Another file than the listed one under the name is not opened at all.
    // Where there is none, the answer is the open's, as for any name.
    if (!listedName.empty() && !isListedAs(disk.value, listedName)) {
      const Result<dos::DosEntry> there = view_.lookupExact(disk.value);
      if (there.ok() || there.error != FileError::kNotFound) return {nullptr, FileError::kNone};
    }
    dos::FileFacts facts;
    Result<os::Fd> opened = view_.open(disk.value, accessOf(mode), &facts);
    if (!opened.ok()) return {nullptr, opened.error};
    return {std::make_unique<DosOpenFile>(std::move(opened.value), facts)};
  }

  FileError doCreateEmpty(std::string_view name) override {
    if (unusable_ != FileError::kNone) return unusable_;
    const FileError error = view_.createEmpty(name);
    // ENOENT while creating in a folder that exists means the folder itself
    // is gone: a missing path, not a missing file.
    if (error == FileError::kNotFound && view_.folderRemoved()) return FileError::kPathNotFound;
    if (error == FileError::kNone && frozen_) created_.insert(std::string(name));
    if (error == FileError::kNone && index_ != nullptr) index_->add(name);
    return error;
  }

  FileError doRemove(std::string_view name) override {
    const Result<std::string> disk = diskName(name);
    if (!disk.ok()) return disk.error;
    return view_.remove(disk.value);
  }

  FileError doRemoveExamined(std::string_view name, os::Examined examined) override {
    const Result<std::string> disk = diskName(name);
    if (!disk.ok()) return disk.error;
    // Another file under the name is left, as if the examined one had gone.
    return view_.removeExamined(disk.value, std::move(examined)).error;
  }

  void doFreezeNames() override {
    // When the folder cannot be read now, names keep being resolved afresh,
    // and each operation reports the failure itself.
    if (unusable_ != FileError::kNone) return;
    // The names read at the start, brought up to date, when the watch can
    // tell what changed since.
    if (start_ != nullptr) {
      std::optional<dos::KeptNames> kept = start_->take(view_);
      start_.reset();
      if (kept) {
        frozen_ = std::move(kept);
        return;
      }
    }
    // Only names and aliases are kept: every operation looks at the file
    // itself when it comes to it.
    Result<dos::NameTable> table = view_.readNames();
    if (table.ok()) frozen_.emplace(std::move(table.value));
  }

  bool doHandOver(std::string_view renameSource, std::string_view shortName, FileId examined) override {
    if (index_ != nullptr) {
      const Result<std::string> disk = diskName(shortName);
      if (disk.ok())
        index_->setExamined(renameSource, dos::ExaminedName{disk.value, examined});
      else
        index_->clearExamined();
    }
    // What the interpreter would take: resolved afresh, with what the index
    // now holds.
    if (unusable_ != FileError::kNone) return false;
    const Result<dos::DosEntry> entry = resolveName(view_, index_, renameSource);
    return entry.ok() && entry.value.id == examined;
  }

 private:
  // The name on disk that `name` stands for now.
  Result<std::string> diskName(std::string_view name) {
    if (unusable_ != FileError::kNone) return {{}, unusable_};
    if (dos::isInvalidName(name)) return {{}, FileError::kInvalidName};
    if (frozen_) {
      // A file the run created after the freeze is found by its exact name,
      // also when the table still resolves that name to a file that has
      // gone meanwhile; a name the table does not know is taken as it is.
      if (created_.contains(name)) return {std::string(name)};
      const std::optional<std::string_view> entry = frozen_->find(name);
      return {std::string(entry ? *entry : name)};
    }
    // Before the freeze, the names kept from the start tell a name in
    // another letter case or an alias without a read of the folder, when
    // they can.
    Result<dos::DosEntry> entry = start_ != nullptr ? start_->resolve(view_, name) : view_.resolve(name);
    if (!entry.ok()) return {{}, entry.error};
    return {std::move(entry.value.name)};
  }

  dos::DosView view_;
  const FileError unusable_;
  RunIndex* const index_;
  std::unique_ptr<StartNames> start_;
  std::optional<dos::KeptNames> frozen_;
  std::set<std::string, std::less<>> created_;  // names createEmpty made after the freeze
};

}  // namespace

std::unique_ptr<RunFolder> makeFolder(RunIndex* index) { return makeFolder(index, nullptr); }

std::unique_ptr<RunFolder> makeFolder(RunIndex* index, std::unique_ptr<StartNames> start) {
  return std::make_unique<DosFolder>(dos::DosView::openCurrent(), index, std::move(start));
}

}  // namespace tw
