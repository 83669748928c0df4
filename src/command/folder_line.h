// The folder as DIR's header shows it: in its DOS short form, each part of
// the path as its 8.3 alias among its siblings, as the DOS prompt showed
// it. A folder name is outside input; in this form no name can put a space
// or a control byte into the folder line, so that line can never pass for
// an entry of the listing.
#pragma once

#include <string>
#include <string_view>

namespace tw::command {

// The DOS short form of the absolute POSIX path `path`, with '/' between
// its parts ("/home/anna/my pics" -> "/HOME/ANNA/MYPICS~1"). A part whose
// parent cannot be read, or that a DOS volume could not hold, gets a short
// form of its own, made as if it stood alone, with '_' for every space and
// every byte below 0x20. On Windows the volume keeps the short names and
// the system gives the path in them; a part without one keeps its long
// name, with '_' for spaces.
std::string dosShortPath(std::string_view path);

}  // namespace tw::command
