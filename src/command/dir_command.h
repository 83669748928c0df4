// DIR with its look-ups laid open: the size and time of what a listing
// shows are looked up on a few threads, and the lines are still written in
// DIR's order, the same bytes as one thread would write.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "command/output.h"
#include "dos/dos_view.h"

namespace tw::command {

// Threads a listing looks its entries up on, at most: a few keep a local
// disk or a slow network share busy, more only compete with each other.
inline constexpr unsigned kMostDirThreads = 4;

struct DirLookups {
  // Look-ups at once, the caller among them: 0 as many as the machine has
  // cores, at most kMostDirThreads; 1 the caller alone.
  unsigned threads = 0;
  std::size_t piece = 64;  // entries a thread looks up at a time
  // Pieces per thread looked up and not yet written, at most: what bounds
  // the memory held for them whatever the length of the listing.
  std::size_t piecesAhead = 8;
  // The visible entry of exactly this name with its size and time, as
  // DosView::lookupExact gives it; empty: the view's own. Called from
  // several threads at once.
  std::function<Result<dos::DosEntry>(std::string_view name)> lookup;
};

// runDir (commands.h) with the look-ups as `lookups` says.
bool runDirWith(const dos::DosView& view, std::span<const std::string_view> args, Output& out,
                const DirLookups& lookups);

}  // namespace tw::command
