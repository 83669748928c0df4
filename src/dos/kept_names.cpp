/*
 * Resolves names against two tables: table_, whose entries are never removed but only flagged in
 * gone_, and lateTable_, rebuilt from late_ whenever a name outside table_ arrives or leaves.
 * update() feeds both, and find() consults them together at each level of precedence. Aliases once
 * handed out stay reserved through table_ and lateAliases_, so a departure frees none for reuse.
 */
#include "dos/kept_names.h"

#include <cstdint>
#include <utility>

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::dos {

KeptNames::KeptNames(NameTable table, RunAliases* aliases) : table_(std::move(table)), aliases_(aliases) {}

bool KeptNames::aliasGiven(std::string_view upperAlias) const {
  // The table's aliases count also for the entries gone: a name that came
  // never takes one of them.
  return table_.findAlias(upperAlias) != NameTable::npos || lateAliases_.contains(upperAlias) ||
         (aliases_ != nullptr && aliases_->mayBeGiven(upperAlias));
}

void KeptNames::update(std::string_view name, bool present) {
  // What no volume can hold is never seen, whatever is there.
  if (!isHoldableName(name)) return;
  const std::size_t k = table_.meanings(name).exact;
  if (k != NameTable::npos) {
    // Sized on the first exact match; until then an empty vector stands for no entry gone.
    if (gone_.empty()) gone_.resize(table_.size());
    gone_[k] = !present;
    anyGone_ = anyGone_ || !present;
    return;
  }
  const auto it = late_.find(name);
  // Already in the state reported, so the table is not rebuilt.
  if (present == (it != late_.end())) return;
  if (present)
    late_.emplace(std::string(name), std::string());
  else
    late_.erase(it);
  giveLateAliases();
}

void KeptNames::giveLateAliases() {
  NameTable table;
  for (const auto& [name, alias] : late_) {
    std::string given = alias;
    if (given.empty() && aliases_ != nullptr) given = aliases_->aliasOf(name).value_or(std::string());
    table.add(name, given);
  }
  std::vector<std::uint32_t> assigned;
  table.finish([this](std::string_view upperAlias) { return aliasGiven(upperAlias); }, &assigned);
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::string_view alias = table.alias(k);
    // Written back so that the next rebuild adds the name with this alias instead of having
    // another one assigned.
    late_.find(table.name(k))->second = std::string(alias);
    lateAliases_.emplace(alias);
  }
  if (aliases_ != nullptr)
    for (const std::uint32_t k : assigned) aliases_->fix(table.name(k), table.alias(k));
  lateTable_ = std::move(table);
}

std::optional<std::string_view> KeptNames::find(std::string_view name) const {
  if (!anyGone_ && late_.empty()) {
    const std::size_t k = table_.find(name);
    if (k == NameTable::npos) return std::nullopt;
    return table_.name(k);
  }
  // Each level is tried in both tables before the next, so an exact name that came beats an alias
  // in table_.
  static const std::vector<bool> kNoneGone;
  const NameTable::Meanings kept = table_.meanings(name, anyGone_ ? gone_ : kNoneGone, true);
  if (kept.exact != NameTable::npos) return table_.name(kept.exact);
  const NameTable::Meanings came = lateTable_.meanings(name, kNoneGone, true);
  if (came.exact != NameTable::npos) return lateTable_.name(came.exact);
  if (kept.byAlias != NameTable::npos) return table_.name(kept.byAlias);
  if (came.byAlias != NameTable::npos) return lateTable_.name(came.byAlias);
  if (kept.sameUpper == NameTable::npos && came.sameUpper == NameTable::npos) return std::nullopt;
  if (came.sameUpper == NameTable::npos) return table_.name(kept.sameUpper);
  if (kept.sameUpper == NameTable::npos) return lateTable_.name(came.sameUpper);
  const std::string_view a = table_.name(kept.sameUpper);
  const std::string_view b = lateTable_.name(came.sameUpper);
  // With "FOO" kept and "Foo" come, "foo" means "FOO", since 'O' sorts before 'o'.
  return b < a ? b : a;
}

}  // namespace tw::dos
