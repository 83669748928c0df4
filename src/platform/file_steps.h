// Steps on files that end the run when the file system refuses them.
#pragma once

#include <string_view>

#include "platform/folder.h"
#include "core/failure.h"

namespace tw {

// The failure code for a refused deletion: no such file 53, a refusal
// (read-only, a folder) 75, and the codes of the errno mapping otherwise.
FailureCode deletionFailure(FileError error);

// Deletes the file `name` resolves to, or stops the run with
// deletionFailure at `where`.
void deleteOrStop(Folder& folder, std::string_view name, Place where);

}  // namespace tw
