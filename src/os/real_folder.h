// A folder by its real names, as the extended check walks it: no DOS view,
// no 8.3 aliases, no case folding, no command interpreter. Names are the
// bytes the system gives (on Windows converted from UTF-16 to WTF-8: UTF-8,
// but an unpaired surrogate, which Windows allows in a name, as its own
// three bytes ED A0..BF xx; these are no valid UTF-8, so such a name is
// treated like any name that is not UTF-8, and it converts back whole). Every
// operation works relative to the open folder, so no name can reach outside
// it: a name that is empty, "." or "..", or holds '/' (on Windows also '\',
// or ':', which would name a stream) is kInvalidName.
//
// Refusals are FileErrors (os/file_error.h); nothing here stops the
// program or prints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/entry_kind.h"
#include "os/examined.h"
#include "os/file_error.h"
#include "os/file_id.h"

namespace tw {

struct RealEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
};

// The first bytes of a regular file and what identifies it.
struct Probe {
  static constexpr std::size_t kHeadSize = 64;
  // The most a second read takes in all, when the first bytes ask for it.
  static constexpr std::size_t kLongHeadSize = 4096;
  FileId id;
  std::uint64_t size = 0;
  std::size_t count = 0;  // bytes read into head: min(size, kHeadSize) unless the read fell short
  // The owner may not write it (POSIX: no write bit for the owner, which
  // holds for root too; Windows: the read-only attribute): such a file is
  // never deleted.
  bool readOnly = false;
  std::array<unsigned char, kHeadSize> head{};
  // After a second read: the first bytes of the file, up to kLongHeadSize
  // (head's among them); else empty.
  std::vector<unsigned char> longHead;

  // What was read from the file's start, by one read or two.
  std::span<const unsigned char> bytes() const {
    if (!longHead.empty()) return longHead;
    return {head.data(), count};
  }
};

// Whether the first bytes of a file (head, up to Probe::kHeadSize) and its
// size call for a second read, of up to Probe::kLongHeadSize bytes in all.
// nullptr: never. It is the caller's rule (which formats need more is no
// concern of the folder), and it must be safe to call from any thread.
using LongerRead = bool (*)(std::span<const unsigned char> head, std::uint64_t size);

// Takes a folder's entries as a read finds them, a piece at a time, so that
// its caller can begin on the first ones before the folder is read through.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // One entry, never "." or "..": its name (valid during the call) and
  // what it is.
  virtual void entry(std::string_view name, EntryKind kind) = 0;
  // Every entry read so far has been told; more may follow.
  virtual void pieceRead() {}
};

class RealFolder {
 public:
  virtual ~RealFolder() = default;

  // The folder's own identity; its device tells whether a subfolder lies on
  // another file system.
  virtual FileId id() const = 0;

  // Tells `sink` every entry but "." and "..", in the order the system
  // gives them; why the folder could not be read (after the entries read
  // up to then).
  virtual FileError read(EntrySink& sink) const = 0;

  // Every entry but "." and "..", in the order the system gives them.
  Result<std::vector<RealEntry>> list() const {
    struct Collect final : EntrySink {
      std::vector<RealEntry> entries;
      void entry(std::string_view name, EntryKind kind) override { entries.push_back(RealEntry{std::string(name), kind}); }
    } collect;
    const FileError error = read(collect);
    if (error != FileError::kNone) return {{}, error};
    return {std::move(collect.entries), FileError::kNone};
  }

  // The folder as the calling thread may probe in it: on a thread with a
  // table of descriptors of its own (useOwnDescriptorTable), a folder of
  // its own on a copy of this one's descriptor, fetched into that table and
  // checked to be this folder; nullptr where this one serves the calling
  // thread as it is (its table is the one this folder was opened in). The
  // copy only probes (probe, kindOf); acts stay with the thread that
  // opened the folder. kNoMemory where no descriptor is left for it.
  virtual Result<std::unique_ptr<RealFolder>> forThisThread() const = 0;

  // The folder's own size as the system tells it (POSIX st_size: the bytes
  // its entries take on most file systems), a hint of how many entries it
  // holds; 0 where nothing is known.
  virtual std::uint64_t sizeHint() const { return 0; }

  // Opens the subfolder `name`, never following a link.
  virtual Result<std::unique_ptr<RealFolder>> openFolder(std::string_view name) const = 0;

  // Opens the folder this one is in (POSIX: its ".."; Windows: its path
  // without the last part). Whether that is still the folder it was found
  // in is the caller's to check, by its identity.
  virtual Result<std::unique_ptr<RealFolder>> openParent() const = 0;

  // What the entry `name` is, the entry itself: a link is kLink, never
  // followed.
  virtual Result<EntryKind> kindOf(std::string_view name) const = 0;

  // Opens `name` for reading, reads up to Probe::kHeadSize bytes from its
  // start (and, where the folder's LongerRead asks for it, up to
  // Probe::kLongHeadSize, on the same open file) and closes it. Never starts anything on a FIFO, socket or device
  // (on POSIX: O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, checked with fstat). A
  // link is refused (kAccessRefused) unless `followLink`, and then followed
  // only to a regular file; a folder is kIsDirectory; anything else that is
  // no regular file kAccessRefused. Safe to call from several threads at once.
  virtual Result<Probe> probe(std::string_view name, bool followLink = false) const = 0;

  // As probe, never through a link, and the file opened stays held in
  // `held` for an act that follows on the calling thread (a thread of a
  // descriptor table of its own holds it in that table only).
  virtual Result<Probe> probeHolding(std::string_view name, os::Examined& held) const = 0;

  // Holds the regular file `name` for an act on the calling thread, without
  // reading it (POSIX: O_PATH; Windows: a handle for its attributes only),
  // so that a file the user may rename but not read is held all the same:
  // a sidecar. A link is refused (kAccessRefused), a folder is
  // kIsDirectory, anything else that is no regular file kAccessRefused.
  virtual Result<FileId> holdFile(std::string_view name, os::Examined& held) const = 0;

  // The acts of os/examined.h on the file `examined` under a name of this
  // folder (an entry itself, never a link's target); a name that cannot be
  // one of its entries is kInvalidName. renameExamined never replaces
  // anything: kExists when `to` is taken.
  virtual os::ActResult renameExamined(std::string_view from, std::string_view to, os::Examined examined) = 0;
  virtual os::ActResult removeExaminedEmpty(std::string_view name, os::Examined examined) = 0;
};

// Opens the folder at `path` (absolute, or relative to the current folder);
// a link to a folder is followed, as an operand on the command line is.
// Its probes, and those of the subfolders it opens, take a second read
// where `longer` asks for one.
Result<std::unique_ptr<RealFolder>> openRealFolder(std::string_view path, LongerRead longer);

// What `path` is, following a link (kLink only for a dangling one).
Result<EntryKind> kindOfPath(std::string_view path);

// Gives the calling thread a table of descriptors of its own, a copy of the
// process's at this moment, so that its opens and closes no longer wait for
// those of the other threads (on Linux they all take one lock of a shared
// table). The thread may then act only through descriptors that were open
// when it called this and that stay open while it works, such as the folders
// of a probe run. False where the system has no such thing (Windows) or
// refused: the thread goes on sharing the table, which is as correct.
bool useOwnDescriptorTable();
// As useOwnDescriptorTable, but the new table keeps none of the process's
// descriptors beyond the standard streams: the thread takes the folders it
// works in by RealFolder::forThisThread, however late they were opened,
// and holds nothing else of the process's open. False where that cannot be
// (no own tables, or no way to fetch a descriptor into one): the thread
// goes on sharing the table.
bool useFreshDescriptorTable();
// Whether the calling thread works on a table of its own.
bool threadHasOwnDescriptorTable();
// Whether this system has tables of descriptors of their own for threads at
// all (not Windows, whose threads share the handle table however they start).
bool ownDescriptorTablesExist();
// Whether a thread on a table of its own can fetch descriptors the process
// opened later (Linux: pidfd_getfd), so that useFreshDescriptorTable can
// work. Asked once; the answer stays.
bool freshDescriptorTablesExist();

}  // namespace tw
