#include <optional>
#include <string>

#include "command/commands.h"
#include "command/dir_format.h"
#include "command/messages.h"
#include "command/refusal_text.h"

namespace tw::command {

bool runDir(const dos::DosView& view, RunIndex*, std::span<const std::string_view> args, Output& out) {
  if (args.size() > 1) {
    out.line(text::kSyntaxError);
    return false;
  }
  const std::string_view pattern = args.empty() ? std::string_view("*.*") : args.front();
  // Only the entries the pattern lists need their size and time.
  const auto table = view.readListable(pattern, dos::Detail::kNames);
  if (!table.ok()) {
    out.line(refusalText(table.error));
    return false;
  }
  const auto folder = view.path();
  if (!folder) {
    out.line(text::kPathNotFound);
    return false;
  }
  out.text(dirHeader(*folder));
  const auto entries = table.value.matching(pattern);
  if (entries.empty()) {
    out.line(text::kFileNotFound);
    return false;
  }
  std::uint64_t files = 0, bytes = 0, folders = 0;
  std::string line;
  // Files written or copied together share their time to the second: a
  // time is converted to local time once for a run of them.
  std::optional<std::int64_t> lastSeconds;
  std::tm lastTime{};
  for (const dos::DosEntry* listed : entries) {
    const auto details = view.lookupExact(listed->name);
    if (!details.ok()) continue;  // gone since the folder was read
    const dos::DosEntry& entry = details.value;
    if (lastSeconds != entry.modified) {
      lastSeconds = entry.modified;
      lastTime = dos::localTimeOf(entry.modified);
    }
    line.clear();
    appendDirLine(line, {listed->alias, entry.name, entry.isFolder, entry.size, lastTime});
    out.text(line);
    if (entry.isFolder) {
      ++folders;
    } else {
      ++files;
      bytes += entry.size;
    }
  }
  const auto freeBytes = view.freeBytes();
  out.text(dirTotals(files, bytes, folders, freeBytes.ok() ? freeBytes.value : 0));
  return true;
}

}  // namespace tw::command
