#include "platform/folder.h"

#include "core/failure.h"
#include "platform/keyboard_watch.h"

namespace tw {

Result<std::unique_ptr<OpenFile>> Folder::open(std::string_view name, OpenMode mode) {
  stepCheck();
  return doOpen(name, mode);
}

FileError Folder::createEmpty(std::string_view name) {
  stepCheck();
  return doCreateEmpty(name);
}

FileError Folder::remove(std::string_view name) {
  stepCheck();
  return doRemove(name);
}

FileError Folder::removeExamined(std::string_view name, FileId examined) {
  stepCheck();
  return doRemoveExamined(name, examined);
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
