// DIR with its look-ups laid open: the size and time of what a listing
// shows are looked up on a few threads, and the lines are still written in
// DIR's order, the same bytes as one thread would write.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "command/in_order.h"
#include "command/output.h"
#include "dos/dos_view.h"

namespace tw::command {

// Threads a listing looks its entries up on, at most: a few keep a local
// disk or a slow network share busy, more only compete with each other.
inline constexpr unsigned kMostDirThreads = 4;

struct DirLookups {
  // threads 0: as many as the machine has cores, at most kMostDirThreads.
  InOrderPlan plan{0};
  // The visible entry of exactly this name with its size and time, as
  // DosView::lookupExact gives it; empty: the view's own. Called from
  // several threads at once.
  std::function<Result<dos::DosEntry>(std::string_view name)> lookup;
};

// runDir (commands.h) with the look-ups as `lookups` says.
bool runDirWith(const dos::DosView& view, std::span<const std::string_view> args, Output& out,
                const DirLookups& lookups);

}  // namespace tw::command
