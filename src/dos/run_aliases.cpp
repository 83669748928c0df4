/*
 * Gives a folder's table its aliases in three steps: aliases already fixed go in first, the table
 * then generates the rest while asking mayBeGiven, and the new ones are fixed last. Both functions
 * keep this order, one for a NameTable, the other for a DosTable.
 */
#include "dos/run_aliases.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tw::dos {

namespace {

ReservedAlias reservedBy(const RunAliases& aliases) {
  // Holds a reference: `aliases` must outlive the returned function.
  return [&aliases](std::string_view upperAlias) { return aliases.mayBeGiven(upperAlias); };
}

}  // namespace

void finishWithRunAliases(NameTable& table, RunAliases* aliases) {
  if (aliases == nullptr || !aliases->fixed()) {
    table.finish();
    return;
  }
  constexpr std::size_t kAhead = 8;
  // Announces names 0 to 7; the loop below announces k + 8, so with ten names k = 0 announces 8
  // and k = 1 announces 9, each name once.
  for (std::size_t k = 0; k < std::min(kAhead, table.size()); ++k) aliases->expect(table.name(k));
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (k + kAhead < table.size()) aliases->expect(table.name(k + kAhead));
    if (const std::optional<std::string> alias = aliases->aliasOf(table.name(k))) table.giveAlias(k, *alias);
  }
  std::vector<std::uint32_t> assigned;
  table.finish(reservedBy(*aliases), &assigned);
  for (const std::uint32_t k : assigned) aliases->fix(table.name(k), table.alias(k));
}

DosTable tableWithRunAliases(std::vector<DosEntry> entries, RunAliases* aliases) {
  if (aliases == nullptr || !aliases->fixed()) return DosTable(std::move(entries));
  std::vector<bool> late(entries.size());
  std::size_t anyLate = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (std::optional<std::string> alias = aliases->aliasOf(entries[i].name)) {
      entries[i].alias = std::move(*alias);
    } else {
      late[i] = true;
      ++anyLate;
    }
  }
  // Copied now, because `entries` is moved into the table below.
  std::vector<std::string> lateNames;
  lateNames.reserve(anyLate);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (late[i]) lateNames.push_back(entries[i].name);
  DosTable table(std::move(entries), reservedBy(*aliases));
  // A name that resolves to another entry, or to none, gets nothing fixed.
  for (const std::string& name : lateNames)
    if (const DosEntry* entry = table.resolve(name); entry != nullptr && entry->name == name)
      aliases->fix(name, entry->alias);
  return table;
}

}  // namespace tw::dos
