// The DOS view's reads of a Windows folder: every entry, with or without
// the short names the volume keeps.
#pragma once

#include <windows.h>

#include <string_view>

#include "os/file_error.h"
#include "os/win32_system.h"

namespace tw::dos {

// dos_view.h: counts one read of a folder's entries.
void countFolderRead();

// os::forEachEntry, counted as one read of the folder.
template <typename Visit>
FileError forEachEntryCounted(std::wstring_view folder, os::ShortNames detail, Visit visit) {
  countFolderRead();
  return os::forEachEntry(folder, detail, visit);
}

}  // namespace tw::dos
