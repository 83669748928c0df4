// The extended check: walks the operands, probes each picture, acts on
// what it found and reports it, in one order.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "os/interrupt.h"
#include "os/paths.h"
#include "os/real_folder.h"
#include "scan/options.h"
#include "scan/progress.h"
#include "scan/report.h"

namespace tw::scan {

// Line end of the text report and of messages on standard error.
inline constexpr std::string_view kTextLineEnd = os::kTextLineEnd;

// What the check reaches the system by, all of it handed in: main wires
// the real folders and standard streams, tests put a seam between two
// steps by wrapping the folders (a folder's subfolders come from the
// folder).
struct Access {
  // Opens a folder operand (os/real_folder.h: openRealFolder).
  std::function<Result<std::unique_ptr<RealFolder>>(std::string_view path)> openFolder;
  // What an operand is (os/real_folder.h: kindOfPath).
  std::function<Result<EntryKind>(std::string_view path)> kindOf;
  // A message for standard error, one line without its line end; none
  // when empty.
  std::function<void(std::string_view line)> complain;
  // Where runCheck writes the report (standard output); check() takes a
  // Report instead.
  Sink* output = nullptr;
  // The progress at a terminal, told after each row and erased at the
  // end; none when standard error is no terminal.
  Progress* progress = nullptr;
};

struct Outcome {
  int exitStatus = 0;        // 0 nothing left, 1 something left (or would change), 2 a usage or operand fault,
                             // output that cannot be written, or a shortage of memory
  bool interrupted = false;  // a signal stopped it between two files; the summary so far was given
  StopRequest stop = StopRequest::kNone;  // which: the program then ends by it
};

// Checks what `options` names and reports it. The interrupt request
// (Ctrl-C, or a signal the stop signals' watch took) is looked at before
// every file: the check then stops, a picture's sidecars having gone with
// it, and gives the summary so far. A shortage of memory stops it the same
// way, with status 2; so does output that cannot be written, before the
// next rename or deletion.
//
// The operands are taken as the walk takes the entries of a folder: the
// operand files of one folder are checked together (in bytewise order of
// their names, each once), with that folder's walk when it is an operand
// too or lies under one; a folder met twice, across all operands, is
// walked once.
Outcome check(const Options& options, Report& report, const Access& access);

// The whole check as main runs it: the text or JSON report on
// access.output, complaints through access.complain.
// REQUIRES: access.output, access.openFolder and access.kindOf are set.
Outcome runCheck(const Options& options, const Access& access);

}  // namespace tw::scan
