/*
 * Any refusal, kNoMemory included, becomes a kDelete failure, while remove's Interruption passes
 * through uncaught.
 */
#include "platform/file_steps.h"

#include "core/file_failure.h"

namespace tw {

void deleteOrStop(Folder& folder, std::string_view name, Place where) {
  const FileError error = folder.remove(name);
  if (error != FileError::kNone) failureStop(failureFor(FileStep::kDelete, error), where);
}

}  // namespace tw
