// What a folder entry is, taken from the entry itself: a symbolic link (or
// a Windows reparse point) is kLink, never followed.
#pragma once

namespace tw {

enum class EntryKind { kFile, kFolder, kLink, kOther };

}  // namespace tw
