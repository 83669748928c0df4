// The interpreter's commands. Each works on the folder of `view`, reads the
// folder's table afresh, writes its listing or messages to `out` and returns
// true when it did its work.
#pragma once

#include <span>
#include <string_view>

#include "command/output.h"
#include "dos/dos_view.h"

namespace tw::command {

// DIR [PATTERN]: the matching entries in DIR order with the totals, or
// "Datei nicht gefunden" after the header (result false). Without a pattern
// every entry is listed.
bool runDir(const dos::DosView& view, std::span<const std::string_view> args, Output& out);

// COPY A [+ B ...] DEST: with '+' the sources are joined as text (each up to
// its first 0x1A, one 0x1A after the last); a single source is copied byte
// for byte. Missing sources, and folders named as sources, are skipped. The destination is replaced, never
// a source. '+' also works without spaces (a+b).
bool runCopy(const dos::DosView& view, std::span<const std::string_view> args, Output& out);

// REN OLD NEW: renames the entry OLD resolves to; '?' and '*' in NEW take
// characters of OLD as written. OLD names one entry (no wildcards). Never
// replaces an existing entry; a new name DIR could not show is refused.
bool runRen(const dos::DosView& view, std::span<const std::string_view> args, Output& out);

}  // namespace tw::command
