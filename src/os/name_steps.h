// The POSIX steps on names of a folder, by its descriptor, beneath the acts
// on examined files (os/examined.h) and the files the interpreter puts in
// place: the rename that never replaces, the name a file is moved aside to,
// and putting a moved file back. Each of them keeps to one rule also where
// the file system refuses a rename without replacing (renameat2 answers
// EINVAL on NFS, 9p, sshfs, FUSE): no name that another program may have put
// a file under meanwhile is ever replaced or unlinked. The callers hold
// signals (os/signals.h) while two steps must both be taken.
#pragma once

#include <string>
#include <string_view>

#include "os/examined.h"
#include "os/file_error.h"

namespace tw::os {

// Renames `from` to `to` and never replaces anything, not even in a race:
// renameat2 with RENAME_NOREPLACE. Where the file system refuses that, a
// hard link gives the file its new name (it fails on a taken name just as
// well), then `from` is moved aside by a plain rename to an aside name
// checked free, and that aside name is unlinked only while it is the same
// file as `to`; a file another program put under `from` in between goes
// back there (or, where that name was taken again, stays aside: strandedAt).
// Where hard links are refused too, the rename is refused. kExists when `to`
// is taken, kNotFound when `from` is missing.
ActResult renameNoReplace(int folderFd, std::string_view from, std::string_view to);

// The name a file is moved aside to before it is acted on: its own name, so
// that one left behind is recognised, with an ending of this process that
// no picture pattern matches (NAME.typwacht-PID, then -1, -2 ... for
// `attempt`); cut to fit the 255 bytes a name may have.
std::string asideName(std::string_view name, unsigned attempt);

// Moves `name` aside to the first of its aside names that is free, never
// replacing anything (names of that kind left by another run are passed
// over, ten at most); where the file system refuses a rename without
// replacing, by a plain rename to an aside name checked free first, which
// no other program has reason to take, unless `refusedNoReplace` is given:
// then nothing is moved, and it is set. The value is the name it has now.
Result<std::string> moveAside(int folderFd, std::string_view name, bool* refusedNoReplace = nullptr);

// Puts what was moved aside back under `name`, never replacing anything
// (where renameat2 refuses, by a hard link and the aside name's unlink). Done
// too when nothing stands under the aside name any more: another program
// took it away. When `name` was taken meanwhile (kExists) or the system
// refuses, the file stays aside: strandedAt.
ActResult putBack(int folderFd, const std::string& aside, const std::string& name);

// Removes the name `name`, which this process made as a second name of the
// file `expected` (a hard link), or which is to go now that the file has a
// second one: moved aside by a plain rename, and unlinked only while it is
// the file `expected` and that file still has another name, so that neither
// a file another program put under `name` meanwhile nor one whose other name
// went is lost. Anything else goes back under `name` (otherFile), or, where
// that name was taken again, stays aside (strandedAt).
ActResult dropName(int folderFd, std::string_view name, FileId expected);

// renameat2 with RENAME_NOREPLACE, as the system answers it (or as the
// tests' seam has it refused): 0, or the errno of its refusal.
int renameWithoutReplacing(int folderFd, const std::string& from, const std::string& to);
// Whether renameat2's refusal means that the file system (or the kernel)
// cannot rename without replacing at all.
bool noReplaceUnknown(int err);

// Runs the tests' hook between two steps (os/examined.h).
void runBetweenSteps(Step step, std::string_view name);

}  // namespace tw::os
