#include "platform/folder.h"

#include <new>

#include "core/failure.h"
#include "platform/keyboard_watch.h"

namespace tw {

// A shortage of memory inside an operation is one more answer of the
// folder, kNoMemory, for the caller to stop the run with at its own place.

Result<std::unique_ptr<OpenFile>> Folder::open(std::string_view name, OpenMode mode) {
  stepCheck();
  try {
    return doOpen(name, mode);
  } catch (const std::bad_alloc&) {
    return {nullptr, FileError::kNoMemory};
  }
}

FileError Folder::createEmpty(std::string_view name) {
  stepCheck();
  try {
    return doCreateEmpty(name);
  } catch (const std::bad_alloc&) {
    return FileError::kNoMemory;
  }
}

FileError Folder::remove(std::string_view name) {
  stepCheck();
  try {
    return doRemove(name);
  } catch (const std::bad_alloc&) {
    return FileError::kNoMemory;
  }
}

FileError Folder::removeExamined(std::string_view name, FileId examined) {
  stepCheck();
  try {
    return doRemoveExamined(name, examined);
  } catch (const std::bad_alloc&) {
    return FileError::kNoMemory;
  }
}

void Folder::freezeNames() {
  stepCheck();
  doFreezeNames();
}

std::optional<FileId> Folder::identifyAsInterpreter(std::string_view name) {
  stepCheck();
  return doIdentifyAsInterpreter(name);
}

}  // namespace tw
