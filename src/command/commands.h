// The interpreter's commands. Each works on the folder of `view`, reads the
// folder's table afresh where it needs it, writes its listing or messages to
// `out` and returns true when it did its work. `index` is the run index of
// the typwacht run that started the interpreter, nullptr alone; the names a
// command creates are added to it.
#pragma once

#include <span>
#include <string_view>

#include "command/output.h"
#include "dos/dos_view.h"
#include "platform/run_index.h"

namespace tw::command {

// DIR [PATTERN]: the matching entries in DIR order with the totals, or
// "Datei nicht gefunden" after the header (result false). Without a pattern
// every entry is listed.
bool runDir(const dos::DosView& view, RunIndex* index, std::span<const std::string_view> args, Output& out);

// COPY A [+ B ...] DEST: with '+' the sources are joined as text (each up to
// its first 0x1A, one 0x1A after the last); a single source is copied byte
// for byte. Missing sources, and folders named as sources, are skipped. The destination is replaced, never
// a source. '+' also works without spaces (a+b).
bool runCopy(const dos::DosView& view, RunIndex* index, std::span<const std::string_view> args, Output& out);

// REN OLD NEW: renames the entry OLD resolves to; '?' and '*' in NEW take
// characters of OLD as written. OLD names one entry (no wildcards). Never
// replaces an existing entry; a new name DIR could not show is refused. A
// new name equal to OLD ignoring case changes nothing and reads nothing.
// With the run index, REN looks for NEW in another letter case only when
// the index says it may be taken, finds the examined file without reading
// the folder, and refuses to rename any other file under OLD.
bool runRen(const dos::DosView& view, RunIndex* index, std::span<const std::string_view> args, Output& out);

}  // namespace tw::command
