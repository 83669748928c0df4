// Steps on names of a folder, by its descriptor, that both the DOS view and
// the folder of real names (os/real_folder.h) take: the rename that
// never replaces, the name a file is moved aside to, and holding signals
// while two steps must both be taken.
#pragma once

#include <string>

#include "os/file_error.h"

namespace tw::os {

// Renames `from` to `to` in the folder and never replaces anything, not even
// in a race (renameat2 with RENAME_NOREPLACE; where the file system does not
// know it, a hard link, which fails on an existing name just as well, and
// then the old name goes).
FileError renameNoReplace(int folderFd, const std::string& from, const std::string& to);

// The name a file is moved aside to before it is acted on: its own name, so
// that one left behind is recognised, with an ending of this process that
// no picture pattern matches (NAME.typwacht-PID, then -1, -2 ... for
// `attempt`); cut to fit the 255 bytes a name may have.
std::string asideName(const std::string& name, unsigned attempt);

// Moves `name` aside to the first of its aside names that is free, never
// replacing anything (names of that kind left by another run are passed
// over, ten at most); the value is the name it now has.
Result<std::string> moveAside(int folderFd, const std::string& name);

// Puts what was moved aside back under `name`, never replacing anything.
// kNone too when nothing stands under the aside name any more: another
// program took it away, and there is nothing to put back.
FileError putBack(int folderFd, const std::string& aside, const std::string& name);

}  // namespace tw::os
