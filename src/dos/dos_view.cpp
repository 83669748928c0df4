// The portable half of the DOS view: file handles, reading the name table,
// resolving by it, and the rename's choice of clash check. The system calls
// are the back-end's (posix_dos_view.cpp, win32_dos_view.cpp).
#include "dos/dos_view.h"

#include <atomic>
#include <string>

#include "dos/dos_names.h"

namespace tw::dos {

namespace {
std::atomic<std::uint64_t> foldersReadSoFar{0};
}  // namespace

std::uint64_t folderReads() { return foldersReadSoFar.load(std::memory_order_relaxed); }
void countFolderRead() { foldersReadSoFar.fetch_add(1, std::memory_order_relaxed); }

AsideFile& AsideFile::operator=(AsideFile&& other) noexcept {
  if (this != &other) {
    drop();
    view_ = other.view_;
    file_ = std::move(other.file_);
    name_ = std::move(other.name_);
    workName_ = std::exchange(other.workName_, std::string());
    made_ = other.made_;
    replaces_ = other.replaces_;
    replaced_ = other.replaced_;
    work_ = other.work_;
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

Result<DosTable> DosView::read(Detail detail) const {
  Result<std::vector<DosEntry>> entries = readEntries(detail);
  if (!entries.ok()) return {DosTable{}, entries.error};
  return {tableWithRunAliases(std::move(entries.value), aliasesNow()), FileError::kNone};
}

Result<NameTable> DosView::readListable(std::string_view pattern, const StandIn* standIn) const {
  // The entries of the extensions that cannot be listed are left out as
  // the folder is read, so that a listing never holds the whole folder.
  // The stand-in's two names are never taken from the folder; its shown
  // name is added as if read, when the pattern may list it, with the short
  // name a volume keeps for it (Windows).
  const auto readKeeping = [&](ListableExtensions* listable) -> Result<NameTable> {
    NameTable table;
    std::string shownAlias;
    const bool addShown = standIn != nullptr && (listable == nullptr || listable->keep(standIn->shownName, {}));
    const KeepEntry keep = [&](std::string_view name, std::string_view alias) {
      if (standIn != nullptr && (name == standIn->workName || name == standIn->shownName)) {
        if (name == standIn->shownName) shownAlias = alias;
        return false;
      }
      return listable == nullptr || listable->keep(name, alias);
    };
    const KeepEntry keepAll = standIn == nullptr && listable == nullptr ? KeepEntry{} : keep;
    const FileError err =
        eachEntry(Detail::kNames, keepAll, [&](DosEntry&& entry) { table.add(entry.name, entry.alias); });
    if (err != FileError::kNone) return {NameTable{}, err};
    if (addShown) table.add(standIn->shownName, shownAlias);
    return {std::move(table), FileError::kNone};
  };
  ListableExtensions listable(pattern);
  Result<NameTable> table = readKeeping(&listable);
  if (table.ok() && listable.missedSome()) {
    // Left out too early: read again, knowing the extensions kept.
    ListableExtensions again(pattern, listable.kept());
    table = readKeeping(&again);
    // Still a miss: the folder changed in between; all of it, then (an
    // entry of an extension that cannot be listed changes no alias that
    // can, and is never listed itself).
    if (table.ok() && again.missedSome()) table = readKeeping(nullptr);
  }
  if (!table.ok()) return table;
  // Only once the folder is read: the program may still be fixing the
  // aliases meanwhile.
  finishWithRunAliases(table.value, aliasesNow());
  return table;
}

Result<NameTable> DosView::readNames() const {
  NameTable table;
  const FileError err = eachEntry(Detail::kNames, {}, [&](DosEntry&& entry) { table.add(entry.name, entry.alias); });
  if (err != FileError::kNone) return {NameTable{}, err};
  finishWithRunAliases(table, aliasesNow());
  return {std::move(table), FileError::kNone};
}

Result<DosEntry> DosView::resolveByTable(std::string_view name, Result<DosEntry> notFound) const {
  const Result<DosTable> table = read(Detail::kNames);
  if (!table.ok()) return {DosEntry{}, table.error};
  const DosEntry* entry = table.value.resolve(name);
  if (entry == nullptr) return notFound;
  Result<DosEntry> found = lookupExact(entry->name);
  found.value.alias = entry->alias;
  return found;
}

os::ActResult DosView::rename(const DosEntry& from, std::string_view newName, const RenameClash& clash) const {
  if (const FileError refused = newNameRefusal(newName); refused != FileError::kNone) return {refused};
  switch (clash.by) {
    case RenameClash::By::kTable:
      if (const DosEntry* taken = clash.table->resolve(newName))
        return {taken->name == from.name ? FileError::kNone : FileError::kExists};
      break;
    case RenameClash::By::kFolderRead: {
      const Result<bool> taken = takenByAnother(from, newName);
      if (!taken.ok()) return {taken.error};
      if (taken.value) return {FileError::kExists};
      break;
    }
    case RenameClash::By::kKnownFree: break;
  }
  return renameNoReplacing(from, newName);
}

}  // namespace tw::dos
