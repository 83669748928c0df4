#include "command/dir_command.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "command/commands.h"
#include "command/dir_format.h"
#include "command/folder_line.h"
#include "command/messages.h"
#include "command/refusal_text.h"
#include "os/in_order_pool.h"

namespace tw::command {
namespace {

// What a listing line needs of an entry beyond its names.
struct Facts {
  bool seen = false;  // false: gone since the folder was read
  bool isFolder = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

Facts factsOf(const Result<dos::DosEntry>& looked) {
  if (!looked.ok()) return Facts{};
  return Facts{true, looked.value.isFolder, looked.value.size, looked.value.modified};
}

unsigned threadsFor(const DirLookups& lookups) {
  if (lookups.threads != 0) return lookups.threads;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostDirThreads);
}

}  // namespace

bool runDirWith(const dos::DosView& view, std::span<const std::string_view> args, Output& out,
                const DirLookups& lookups) {
  if (args.size() > 1) {
    out.line(text::kSyntaxError);
    return false;
  }
  const std::string_view pattern = args.empty() ? std::string_view("*.*") : args.front();
  // A redirection file of this DIR is shown as DOS shows it, created or
  // emptied before the command ran, and its work file not at all.
  std::optional<dos::StandIn> standIn;
  if (const dos::AsideFile* file = out.redirection()) {
    standIn.emplace();
    standIn->workName = file->workName();
    standIn->shownName = file->name();
    standIn->made = file->made();
  }
  // Only the entries the pattern lists need their size and time.
  const auto table = view.readListable(pattern, standIn ? &*standIn : nullptr);
  if (!table.ok()) {
    out.line(refusalText(table.error));
    return false;
  }
  // A folder whose path the system cannot tell (its mount was detached) is
  // still listed: the header then names the drive alone. An error text in
  // its place would be read as a listing of nothing.
  const auto folder = view.path();
  out.text(dirHeader(folder ? dosShortPath(*folder) : std::string()));
  const auto entries = table.value.matching(pattern);
  if (entries.empty()) {
    out.line(text::kFileNotFound);
    return false;
  }
  std::uint64_t files = 0, bytes = 0, folders = 0;
  // Read by programs from a file, looked at by a person at a terminal.
  const DirColumns columns = out.toTerminal() ? DirColumns::kCharacters : DirColumns::kBytes;
  std::string line;
  // Files written or copied together share their time to the second: a
  // time is converted to local time once for a run of them.
  std::optional<std::int64_t> lastSeconds;
  std::tm lastTime{};
  const auto lookUp = [&](std::size_t i) {
    const std::string_view name = table.value.name(entries[i]);
    if (standIn && name == standIn->shownName) return Facts{true, false, 0, standIn->made};
    return factsOf(lookups.lookup ? lookups.lookup(name) : view.lookupExact(name));
  };
  const auto write = [&](std::size_t i, const Facts& facts) {
    if (!facts.seen) return;
    if (lastSeconds != facts.modified) {
      lastSeconds = facts.modified;
      lastTime = dos::localTimeOf(facts.modified);
    }
    line.clear();
    appendDirLine(line, {table.value.alias(entries[i]), table.value.name(entries[i]), facts.isFolder, facts.size,
                         lastTime},
                  columns);
    out.text(line);
    if (facts.isFolder) {
      ++folders;
    } else {
      ++files;
      bytes += facts.size;
    }
  };
  const std::size_t piece = std::max<std::size_t>(lookups.piece, 1);
  const std::size_t pieces = (entries.size() + piece - 1) / piece;
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(threadsFor(lookups), pieces));
  if (threads <= 1) {
    for (std::size_t i = 0; i < entries.size(); ++i) write(i, lookUp(i));
  } else {
    os::PoolPlan plan;
    // The caller looks up too, rather than wait.
    plan.threads = threads - 1;
    plan.piece = piece;
    plan.window = std::max<std::size_t>(lookups.piecesAhead, 1) * threads * piece;
    os::InOrderPool pool(plan);
    os::forEachInOrder<Facts>(pool, entries.size(), lookUp, [&](std::size_t i, const Facts& facts) {
      write(i, facts);
      return true;
    });
  }
  const auto freeBytes = view.freeBytes();
  out.text(dirTotals(files, bytes, folders, freeBytes.ok() ? freeBytes.value : 0));
  return true;
}

bool runDir(const dos::DosView& view, RunIndex*, std::span<const std::string_view> args, Output& out) {
  return runDirWith(view, args, out, DirLookups{});
}

}  // namespace tw::command
