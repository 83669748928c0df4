// The one way both faces act on a file they examined: it is renamed or
// deleted only while its name still stands for that very file, and no file
// another program puts under a name meanwhile is ever lost or replaced.
//
// The examined file is held from its probe to its act (Examined): while it
// is held, the file is not freed, so its number (device and inode, on
// Windows volume serial and file index) cannot be given to a file created
// meanwhile, and that number alone tells it from any other file. Size and
// modification time are no part of it: `cp -p`, `rsync -t` and `tar x` set
// the time, and an empty file is empty.
//
// Each act takes four steps, with no signal ending the process between them
// (POSIX; on Windows the name is held by a handle instead, and the act goes
// through that handle):
//   1. move: the name is moved aside to a name of this process
//      (NAME.typwacht-PID), never replacing anything, so that a file another
//      program put under it just before stands nowhere else;
//   2. check: what was moved is compared with the held file (and for a
//      deletion: still empty, not read-only);
//   3. act: it is given its new name (never replacing anything) or its aside
//      name is unlinked;
//   4. put back: anything else goes back under its name, again without
//      replacing anything; where that name has been taken again meanwhile,
//      it stays where it was moved, and the result says where.
// Where the file system refuses a rename without replacing (NFS, 9p, sshfs,
// FUSE: EINVAL), a name is moved aside by a plain rename to an aside name
// checked free first; a rename gives the new name by a hard link first
// (another program's file under the old name keeps that name all along), and
// the old name is moved aside and unlinked only while it is the same file. A
// name another program may have put a file under is never unlinked. Where
// hard links are refused too, a rename is refused: never a check-then-rename
// that could replace.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "os/fd.h"
#include "os/file_error.h"
#include "os/file_id.h"

namespace tw::os {

// The examined file: its identity and, where it is held, a descriptor that
// keeps it from being freed and can do nothing else with it (on POSIX an
// O_PATH descriptor or the probe's own read-only one; on Windows a handle
// that shares reading, writing and deleting, so that it stops no other
// program). Move-only; the hold ends when it goes.
class Examined {
 public:
  Examined() = default;
  // Held by `reference`, a descriptor open on the file `id`.
  Examined(FileId id, Fd reference) : id_(id), reference_(std::move(reference)) {}
  // Known by its identity only: held by another process (the program holds
  // the file while its interpreter's REN runs), or where the system gives
  // no reference.
  static Examined identifiedAs(FileId id) { return Examined(id, Fd{}); }

  FileId id() const { return id_; }
  bool held() const { return static_cast<bool>(reference_); }
  const Fd& reference() const { return reference_; }

 private:
  FileId id_;
  Fd reference_;
};

// A reference to the file `file` is open on (identity `id`) that keeps it
// and shares nothing with other programs (no lock, no open for writing):
// on POSIX an O_PATH descriptor opened through /proc/thread-self/fd, on
// Windows a new handle that shares everything. Identified only where the
// system gives no such reference.
Examined holdOpen(const Fd& file, FileId id);

// The outcome of every act on an examined file.
struct ActResult {
  ActResult() = default;
  ActResult(FileError refusal, bool other = false, std::string stranded = {})
      : error(refusal), otherFile(other), strandedAt(std::move(stranded)) {}

  // kNone: done, or (with otherFile) nothing done. Otherwise the act was
  // refused: why (kNotFound: nothing under the name; kExists: the new name
  // is taken, or a name to put a file back under was taken meanwhile).
  FileError error = FileError::kNone;
  // What stands under the name is not the examined file as it was examined
  // (another file, or for a deletion the examined file written to): left as
  // it is.
  bool otherFile = false;
  // A file that was moved and could not be put back: the name in the folder
  // it stands under now. Empty when every file is where it was or should be.
  std::string strandedAt;

  bool done() const { return error == FileError::kNone && !otherFile; }
};

// Whether a symbolic link under the name counts as the examined file when
// it leads to it, as the DOS view sees a link as what it points to. The link
// itself is then renamed or deleted, never its target.
enum class ThroughLink { kNo, kYes };

// The folder the acts take place in: its descriptor on POSIX, its path in
// the \\?\ form on Windows. Names are one entry of it each (UTF-8, on
// Windows WTF-8), checked by the caller.
struct InFolder {
#ifdef _WIN32
  std::wstring_view path;
#else
  int fd = -1;
#endif
};

// Renames `from` to `to` only while `from` is the file `examined`, and never
// replaces anything: kExists when `to` is taken; another file under `from`
// is left (otherFile); a missing `from` is kNotFound.
ActResult renameExamined(InFolder folder, std::string_view from, std::string_view to, Examined examined,
                         ThroughLink link);

// Deletes `name` only while it is the file `examined`, still empty and not
// read-only (kReadOnly, also for root); anything else under the name is
// left (otherFile).
ActResult removeExaminedEmpty(InFolder folder, std::string_view name, Examined examined, ThroughLink link);

// Puts the file under `with` (one of this process's own, such as a listing
// written aside) in place of `name` only while `name` is the entry
// `examined` itself (a link: the link, never its target), and never
// replaces anything else: another entry under the name is left (otherFile);
// a missing `name` is taken only while it is free. On POSIX the two names
// are exchanged in one step and what came out is checked (exchanged back
// unless it is the examined entry); where the file system cannot exchange
// names, by the steps above. On Windows the entry is checked and then
// replaced (MoveFileExW), as Windows replaces no file that is open.
// Whatever does not take the name, `with` stays.
ActResult replaceExamined(InFolder folder, std::string_view name, std::string_view with, const Examined& examined);

// Seams for the tests of the races; not for use while other threads act on
// folders.
//
// Where another program may act: right before a step, the hook gets the
// step and the name it is about to act on.
enum class Step {
  // Right before step 1 takes `name` away (where no-replace is refused:
  // once its aside name was found free).
  kMove,
  kCheck,     // before step 2; `name` is where the moved file stands now
  kAct,       // before step 3 (on Windows: with the name held)
  kDropName,  // in a rename by hard link: before the old name `name` is moved aside to go
  kPutBack,   // before step 4
};
void setBetweenStepsForTesting(std::function<void(Step step, std::string_view name)> hook);
// Makes the system's own rename without replacing count as refused, as on
// a file system that does not know it (POSIX: renameat2 answers EINVAL;
// Windows: a rename through a handle is not supported), so that the tests
// can show the way that stands in for it.
void setNoReplaceRefusedForTesting(bool refused);

}  // namespace tw::os
