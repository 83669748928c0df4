#include "dos/dos_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::dos {

namespace {

Status refused(Refusal refusal, int err) { return Status{refusal, err}; }
Status systemError(int err) { return Status{Refusal::kSystem, err}; }
Status notFound() { return refused(Refusal::kNotFound, ENOENT); }
Status invalidName() { return refused(Refusal::kInvalidName, EINVAL); }

bool isReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

FileId fileIdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileFacts factsFromStat(const struct stat& st) {
  return FileFacts{fileIdOf(st), static_cast<std::uint64_t>(st.st_size)};
}

DosEntry entryFromStat(std::string_view name, const struct stat& st) {
  DosEntry entry;
  entry.name = std::string(name);
  entry.isFolder = S_ISDIR(st.st_mode);
  entry.size = entry.isFolder ? 0 : static_cast<std::uint64_t>(st.st_size);
  entry.modified = static_cast<std::int64_t>(st.st_mtime);
  entry.readOnly = isReadOnly(st);
  entry.id = fileIdOf(st);
  return entry;
}

// stat of what the name points to; Status kNotFound when the name is not
// seen (cannot be held, dangling link, neither regular file nor folder).
Status statVisible(int folderFd, std::string_view name, struct stat& st) {
  if (isInvalidName(name)) return invalidName();
  if (!isHoldableName(name)) return notFound();
  const std::string path(name);
  if (fstatat(folderFd, path.c_str(), &st, 0) != 0) {
    // A dangling link (or one in a loop) is not seen at all.
    if (errno == ENOENT || errno == ELOOP) return notFound();
    return systemError(errno);
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return notFound();
  return {};
}

int openFlags(Access access) {
  switch (access) {
    case Access::kRead: return O_RDONLY;
    case Access::kWrite: return O_WRONLY;
    case Access::kReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// Checks an opened descriptor against what the view allows; the name may
// have changed between the look-up and the open.
Status checkOpened(int fd, Access access, FileFacts* opened = nullptr) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return systemError(errno);
  if (opened != nullptr) *opened = factsFromStat(st);
  if (S_ISDIR(st.st_mode)) return refused(Refusal::kIsFolder, EISDIR);
  if (!S_ISREG(st.st_mode)) return notFound();
  if (access != Access::kRead && isReadOnly(st)) return refused(Refusal::kReadOnly, EACCES);
  return {};
}

Status renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
  if (renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return refused(Refusal::kExists, EEXIST);
  if (errno != EINVAL && errno != ENOSYS) return systemError(errno);
  // The file system does not know RENAME_NOREPLACE: a hard link fails on an
  // existing name just as well, and the old name goes only once the new one
  // stands.
  if (linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) {
    if (errno == EEXIST) return refused(Refusal::kExists, EEXIST);
    return systemError(errno);
  }
  if (unlinkat(folderFd, from.c_str(), 0) != 0) {
    const int err = errno;
    unlinkat(folderFd, to.c_str(), 0);
    return systemError(err);
  }
  return {};
}

}  // namespace

DosResult<DosView> DosView::openCurrent() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {DosView{}, systemError(errno)};
  return {DosView{FileHandle{fd}}, {}};
}

namespace {

// Calls `visit(const dirent&)` for every entry of the folder, "." and ".."
// left out; the errno of a failed read, 0 otherwise.
template <typename Visit>
int forEachEntry(int folderFd, Visit visit) {
  // fdopendir takes over the descriptor it is given, so it gets a copy.
  const int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return errno;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listFd), closedir);
  if (!dir) {
    const int err = errno;
    ::close(listFd);
    return err;
  }
  // The copy shares its read position with the folder descriptor.
  rewinddir(dir.get());
  for (;;) {
    errno = 0;
    const dirent* item = readdir(dir.get());
    if (item == nullptr) return errno;
    const std::string_view name(item->d_name);
    if (name != "." && name != "..") visit(*item);
  }
}

// True for a regular file or folder the folder itself names as such.
bool knownKind(const dirent& item) { return item.d_type == DT_REG || item.d_type == DT_DIR; }

}  // namespace

DosResult<DosTable> DosView::read(Detail detail) const {
  std::vector<DosEntry> entries;
  const int err = forEachEntry(folderFd(), [&](const dirent& item) {
    const std::string_view name(item.d_name);
    // The folder tells regular files and folders apart by itself; only
    // links (seen as what they point to) and unknown kinds need a stat.
    if (detail == Detail::kNames && knownKind(item)) {
      if (!isHoldableName(name)) return;
      DosEntry entry;
      entry.name = std::string(name);
      entry.isFolder = item.d_type == DT_DIR;
      entries.push_back(std::move(entry));
      return;
    }
    struct stat st {};
    if (statVisible(folderFd(), name, st).ok()) entries.push_back(entryFromStat(name, st));
  });
  if (err != 0) return {DosTable{}, systemError(err)};
  return {DosTable{std::move(entries)}, {}};
}

DosResult<DosEntry> DosView::lookupExact(std::string_view name) const {
  struct stat st {};
  const Status status = statVisible(folderFd(), name, st);
  if (!status.ok()) return {DosEntry{}, status};
  return {entryFromStat(name, st), {}};
}

namespace {

// The visible entry, other than `skip`, whose name equals `name` ignoring
// case and comes first in byte order; empty when there is none. One pass
// over the folder, a stat only for links and unknown kinds that match.
DosResult<std::string> firstEqualIgnoringCase(int folderFd, std::string_view name, std::string_view skip) {
  std::string found;
  const int err = forEachEntry(folderFd, [&](const dirent& item) {
    const std::string_view candidate(item.d_name);
    if (candidate == skip || !equalsIgnoringCase(candidate, name)) return;
    if (!found.empty() && !(candidate < std::string_view(found))) return;
    struct stat st {};
    if (knownKind(item) ? isHoldableName(candidate) : statVisible(folderFd, candidate, st).ok())
      found = std::string(candidate);
  });
  if (err != 0) return {{}, systemError(err)};
  return {std::move(found), {}};
}

}  // namespace

DosResult<DosEntry> DosView::resolve(std::string_view name) const {
  // Like the table, an invalid name means no entry at all.
  if (isInvalidName(name)) return {DosEntry{}, notFound()};
  DosResult<DosEntry> exact = lookupExact(name);
  if (exact.ok() || exact.status.refusal != Refusal::kNotFound) return exact;
  // Generated aliases hold a '~', and a plain alias is its name in upper
  // case; so a name without '~' can only mean a name equal to it ignoring
  // case, the first in byte order, which needs no alias table.
  if (name.find('~') == std::string_view::npos) {
    const DosResult<std::string> same = firstEqualIgnoringCase(folderFd(), name, {});
    if (!same.ok()) return {DosEntry{}, same.status};
    return same.value.empty() ? exact : lookupExact(same.value);
  }
  const DosResult<DosTable> table = read(Detail::kNames);
  if (!table.ok()) return {DosEntry{}, table.status};
  const DosEntry* entry = table.value.resolve(name);
  if (entry == nullptr) return exact;
  DosResult<DosEntry> found = lookupExact(entry->name);
  found.value.alias = entry->alias;
  return found;
}

DosResult<FileHandle> DosView::open(std::string_view name, Access access, FileFacts* opened) const {
  struct stat st {};
  if (const Status status = statVisible(folderFd(), name, st); !status.ok()) return {FileHandle{}, status};
  if (S_ISDIR(st.st_mode)) return {FileHandle{}, refused(Refusal::kIsFolder, EISDIR)};
  if (access != Access::kRead && isReadOnly(st)) return {FileHandle{}, refused(Refusal::kReadOnly, EACCES)};
  const std::string path(name);
  FileHandle file{openat(folderFd(), path.c_str(), openFlags(access) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!file) return {FileHandle{}, systemError(errno)};
  if (const Status status = checkOpened(file.fd(), access, opened); !status.ok()) return {FileHandle{}, status};
  return {std::move(file), {}};
}

Status DosView::createEmpty(std::string_view name) const {
  if (isInvalidName(name) || !isHoldableName(name)) return invalidName();
  const std::string path(name);
  FileHandle file{openat(folderFd(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (!file) return errno == EEXIST ? refused(Refusal::kExists, EEXIST) : systemError(errno);
  if (const int err = file.close(); err != 0) return systemError(err);
  return {};
}

DosResult<FileHandle> DosView::createOrEmpty(const DosTable& table, std::string_view name) const {
  return createOrEmpty(table.resolve(name), name);
}

DosResult<FileHandle> DosView::createOrEmpty(const DosEntry* existing, std::string_view name) const {
  if (isInvalidName(name) || !isHoldableName(name)) return {FileHandle{}, invalidName()};
  const std::string path = existing ? existing->name : std::string(name);
  if (existing == nullptr) {
    FileHandle file{openat(folderFd(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (!file) return {FileHandle{}, errno == EEXIST ? refused(Refusal::kExists, EEXIST) : systemError(errno)};
    return {std::move(file), {}};
  }
  if (existing->isFolder) return {FileHandle{}, refused(Refusal::kIsFolder, EISDIR)};
  if (existing->readOnly) return {FileHandle{}, refused(Refusal::kReadOnly, EACCES)};
  // O_NOFOLLOW refuses a link (ELOOP); O_NONBLOCK keeps a FIFO put there
  // meanwhile from blocking the open, and checkOpened then refuses it.
  FileHandle file{openat(folderFd(), path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!file) return {FileHandle{}, systemError(errno)};
  if (const Status status = checkOpened(file.fd(), Access::kWrite); !status.ok()) return {FileHandle{}, status};
  if (ftruncate(file.fd(), 0) != 0) return {FileHandle{}, systemError(errno)};
  const int flags = fcntl(file.fd(), F_GETFL);
  if (flags < 0 || fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {FileHandle{}, systemError(errno)};
  return {std::move(file), {}};
}

Status DosView::remove(std::string_view name) const {
  struct stat st {};
  if (const Status status = statVisible(folderFd(), name, st); !status.ok()) return status;
  if (S_ISDIR(st.st_mode)) return refused(Refusal::kIsFolder, EISDIR);
  if (isReadOnly(st)) return refused(Refusal::kReadOnly, EACCES);
  const std::string path(name);
  if (unlinkat(folderFd(), path.c_str(), 0) != 0) return systemError(errno);
  return {};
}

Status DosView::rename(const DosTable& table, const DosEntry& from, std::string_view newName) const {
  if (isInvalidName(newName) || !isHoldableName(newName)) return invalidName();
  if (const DosEntry* taken = table.resolve(newName)) {
    if (taken->name == from.name) return {};
    return refused(Refusal::kExists, EEXIST);
  }
  return renameNoReplace(folderFd(), from.name, std::string(newName));
}

Status DosView::renameUnlessTaken(const DosEntry& from, std::string_view newName) const {
  if (isInvalidName(newName) || !isHoldableName(newName)) return invalidName();
  const DosResult<std::string> taken = firstEqualIgnoringCase(folderFd(), newName, from.name);
  if (!taken.ok()) return taken.status;
  if (!taken.value.empty()) return refused(Refusal::kExists, EEXIST);
  return renameNoReplace(folderFd(), from.name, std::string(newName));
}

DosResult<std::uint64_t> DosView::freeBytes() const {
  struct statvfs info {};
  if (fstatvfs(folderFd(), &info) != 0) return {0, systemError(errno)};
  return {static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize), {}};
}

DosResult<FileFacts> DosView::factsOf(const FileHandle& file) {
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) return {FileFacts{}, systemError(errno)};
  return {factsFromStat(st), {}};
}

std::optional<std::string> DosView::path() const {
  std::string path(4096, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

bool DosView::folderRemoved() const {
  struct stat st {};
  return fstat(folderFd(), &st) == 0 && st.st_nlink == 0;
}

std::tm localTimeOf(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) local = std::tm{};
  return local;
}

}  // namespace tw::dos
