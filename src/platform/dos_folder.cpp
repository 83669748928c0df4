// The program's folder: tw::Folder over the DOS view of the current folder,
// the same on every system: the DOS view holds the system calls.
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "dos/dos_view.h"
#include "platform/folder.h"

namespace tw {

FileError fileErrorFromErrno(int err) {
  // EWOULDBLOCK is EAGAIN on most systems; a switch would list it twice.
  if (err == EAGAIN || err == EWOULDBLOCK) return FileError::kSharingConflict;
  switch (err) {
    case 0: return FileError::kNone;
    case ENOENT: return FileError::kNotFound;
    case ENOTDIR: return FileError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return FileError::kAccessRefused;
    case ETXTBSY:
    case EBUSY: return FileError::kSharingConflict;
    case EISDIR: return FileError::kIsDirectory;
    case ENOSPC:
#ifdef EDQUOT  // Windows has none: a full quota is a full disk there
    case EDQUOT:
#endif
      return FileError::kNoSpace;
    case ENOMEM:
    case EMFILE:
    case ENFILE: return FileError::kNoMemory;
    case EIO: return FileError::kIoError;
    case ENAMETOOLONG: return FileError::kNameTooLong;
    default: return FileError::kOther;
  }
}

namespace {

FileError fromStatus(const dos::Status& status) {
  if (status.refusal == dos::Refusal::kInvalidName) return FileError::kInvalidName;
  return status.ok() ? FileError::kNone : fileErrorFromErrno(status.err);
}

dos::Access accessOf(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadWrite: return dos::Access::kReadWrite;
    case OpenMode::kWriteOnly: return dos::Access::kWrite;
    case OpenMode::kReadOnly: return dos::Access::kRead;
  }
  return dos::Access::kRead;
}

// A picture or listing open for the run. Identity and length come from the
// fstat the DOS view made right after opening it.
class DosOpenFile : public OpenFile {
 public:
  DosOpenFile(dos::FileHandle file, const dos::FileFacts& opened)
      : file_(std::move(file)), id_(opened.id), length_(opened.size) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(file_.fd(), buffer.data(), buffer.size());
      if (n >= 0) return {static_cast<std::size_t>(n)};
      if (errno != EINTR) return {0, fileErrorFromErrno(errno)};
    }
  }

  Result<std::uint64_t> length() override { return {length_}; }

  FileId id() const override { return id_; }

  FileError close() override { return fileErrorFromErrno(file_.close()); }

 private:
  dos::FileHandle file_;
  const FileId id_;
  const std::uint64_t length_;
};

class DosFolder : public Folder {
 public:
  explicit DosFolder(dos::DosResult<dos::DosView> opened)
      : view_(std::move(opened.value)), unusable_(fromStatus(opened.status)) {}

 protected:
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode) override {
    const Result<std::string> disk = diskName(name);
    if (!disk.ok()) return {nullptr, disk.error};
    dos::FileFacts st;
    dos::DosResult<dos::FileHandle> opened = view_.open(disk.value, accessOf(mode), &st);
    if (!opened.ok()) return {nullptr, fromStatus(opened.status)};
    return {std::make_unique<DosOpenFile>(std::move(opened.value), st)};
  }

  FileError doCreateEmpty(std::string_view name) override {
    if (unusable_ != FileError::kNone) return unusable_;
    const dos::Status status = view_.createEmpty(name);
    // ENOENT while creating in a folder that exists means the folder itself
    // is gone: a missing path, not a missing file.
    if (status.err == ENOENT && view_.folderRemoved()) return FileError::kPathNotFound;
    return fromStatus(status);
  }

  FileError doRemove(std::string_view name) override {
    const Result<std::string> disk = diskName(name);
    if (!disk.ok()) return disk.error;
    return fromStatus(view_.remove(disk.value));
  }

  void doFreezeNames() override {
    if (unusable_ != FileError::kNone) return;
    // When the folder cannot be read now, names keep being resolved afresh,
    // and each operation reports the failure itself.
    // Only names and aliases are kept: every operation looks at the file
    // itself when it comes to it.
    dos::DosResult<dos::DosTable> table = view_.read(dos::Detail::kNames);
    if (table.ok()) frozen_ = std::move(table.value);
  }

  std::optional<FileId> doIdentifyAsInterpreter(std::string_view name) override {
    if (unusable_ != FileError::kNone) return std::nullopt;
    const dos::DosResult<dos::DosEntry> entry = view_.resolve(name);
    if (!entry.ok()) return std::nullopt;
    return entry.value.id;
  }

 private:
  // The name on disk that `name` stands for now.
  Result<std::string> diskName(std::string_view name) const {
    if (unusable_ != FileError::kNone) return {{}, unusable_};
    if (dos::isInvalidName(name)) return {{}, FileError::kInvalidName};
    if (frozen_) {
      // A name the table does not know is taken as it is: a file the run
      // created after the freeze is found by its exact name.
      const dos::DosEntry* entry = frozen_->resolve(name);
      return {entry ? entry->name : std::string(name)};
    }
    dos::DosResult<dos::DosEntry> entry = view_.resolve(name);
    if (!entry.ok()) return {{}, fromStatus(entry.status)};
    return {std::move(entry.value.name)};
  }

  dos::DosView view_;
  const FileError unusable_;
  std::optional<dos::DosTable> frozen_;
};

}  // namespace

std::unique_ptr<Folder> makeFolder() { return std::make_unique<DosFolder>(dos::DosView::openCurrent()); }

}  // namespace tw
