// What the POSIX back-end of RealFolder (posix_real_folder.cpp) shows beyond
// its interface: a seam for the tests of its races.
#pragma once

#include <functional>
#include <string_view>

namespace tw::posix {

// Runs `step(from, to)` in every renameExamined right after `from` was
// renamed to `to` and before what now stands under `to` is checked against
// the examined file: the window another program would need, opened on
// purpose by the tests. Empty (the default) runs nothing. Not for use while
// other threads act on folders.
void setBetweenRenameAndCheckForTesting(std::function<void(std::string_view from, std::string_view to)> step);

}  // namespace tw::posix
