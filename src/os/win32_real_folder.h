// What the Windows back-end of RealFolder (win32_real_folder.cpp) shows
// beyond its interface: how it reads a reparse point. Names inside are WTF-8
// (os/win32_system.h): a name with an unpaired surrogate is no valid UTF-8
// and so is carried as raw bytes, as on POSIX a name that is no UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/real_folder.h"

namespace tw::win32 {

// What a folder entry with these attributes and reparse tag is. A reparse
// point that stands for another name (a symbolic link, a junction, a mount
// point; or one of a kind not known here) is kLink and never followed; one
// that keeps the file's own data in place (OneDrive's and other cloud
// files, deduplicated or compressed files, files moved to a storage tier)
// is the file or folder itself; a socket or other special file of WSL is
// kOther, as a device is.
EntryKind entryKindOf(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace tw::win32
