#include "platform/folder.h"

#include <new>
#include <type_traits>

#include "core/failure.h"

namespace tw {

namespace {

// A shortage of memory inside an operation is one more answer of the
// folder, kNoMemory, for the caller to stop the run with at its own place:
// every operation runs through this one guard.
template <typename Step>
auto answeringShortage(Step&& step) -> decltype(step()) {
  using Answer = decltype(step());
  stepCheck();
  try {
    return step();
  } catch (const std::bad_alloc&) {
    if constexpr (std::is_same_v<Answer, FileError>)
      return FileError::kNoMemory;
    else
      return Answer{{}, FileError::kNoMemory};
  }
}

}  // namespace

bool isListedAs(std::string_view diskName, std::string_view listedName) {
  if (listedName.empty() || !diskName.ends_with(listedName)) return false;
  return diskName.size() == listedName.size() || diskName[diskName.size() - listedName.size() - 1] == ' ';
}

Result<std::unique_ptr<OpenFile>> Folder::open(std::string_view name, OpenMode mode, std::string_view listedName) {
  return answeringShortage([&] { return doOpen(name, mode, listedName); });
}

FileError Folder::createEmpty(std::string_view name) {
  return answeringShortage([&] { return doCreateEmpty(name); });
}

FileError Folder::remove(std::string_view name) {
  return answeringShortage([&] { return doRemove(name); });
}

FileError Folder::removeExamined(std::string_view name, os::Examined examined) {
  return answeringShortage([&] { return doRemoveExamined(name, std::move(examined)); });
}

FileError Folder::freezeNames() {
  return answeringShortage([&] {
    doFreezeNames();
    return FileError::kNone;
  });
}

Result<bool> InterpreterHandOver::handOver(std::string_view renameSource, std::string_view shortName,
                                           const os::Examined& examined) {
  return answeringShortage([&] { return Result<bool>{doHandOver(renameSource, shortName, examined.id())}; });
}

}  // namespace tw
