// The one table from refused file operations to failure codes.
#pragma once

#include "core/failure.h"
#include "os/file_error.h"

namespace tw {

// Every step of a run that can be refused by the file system (or, for the
// command start, by the system that starts the interpreter).
enum class FileStep {
  kListingOpen,  // the combined listing, opened for reading
  kListingRead,
  kListingClose,
  kProbeOpen,    // a picture, after the last of its open modes
  kProbeCreate,  // the empty file of a missing picture name
  kProbeReopen,  // the picture just created, opened again
  kProbeLength,
  kProbeRead,
  kProbeClose,
  kDelete,        // a partial listing, an empty picture, the combined listing
  kCommandStart,  // starting the command interpreter
};

// The failure code a refusal at `step` stops the run with.
// REQUIRES: error != FileError::kNone.
FailureCode failureFor(FileStep step, FileError error);

}  // namespace tw
