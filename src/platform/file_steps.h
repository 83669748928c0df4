// Steps on files that end the run when the file system refuses them.
#pragma once

#include <string_view>

#include "core/failure.h"
#include "platform/folder.h"

namespace tw {

// Deletes the file `name` resolves to, or stops the run with the deletion's
// failure code at `where`.
void deleteOrStop(Folder& folder, std::string_view name, Place where);

}  // namespace tw
