// A folder's name table kept from the read the run's aliases were fixed by
// (dos/run_aliases.h), brought up to date with the entries changed since:
// it resolves every name as a table read afresh with the run's aliases
// would, without reading the folder again. A name that was there keeps its
// alias, also once it has gone; a name that came gets the alias fixed for
// it, or one no name of the run has had, which is then fixed for it.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_table.h"
#include "dos/run_aliases.h"

namespace tw::dos {

class KeptNames {
 public:
  // `table`: the names as the aliases were fixed, finished. `aliases`: the
  // run's aliases as the run's other processes know them (the run index);
  // nullptr where this table alone holds them.
  explicit KeptNames(NameTable table, RunAliases* aliases = nullptr);

  // Takes in that the entry of exactly `name` is, or is not (`present`),
  // a visible entry of the folder now. A name no volume can hold changes
  // nothing.
  void update(std::string_view name, bool present);

  // The name on disk of the entry `name` means now: the entry of exactly
  // that name, else the one whose alias equals it ignoring case, else the
  // first in byte order whose name equals it ignoring case; nullopt when
  // none.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  // Gives the names that came an alias each and makes their table anew.
  void giveLateAliases();
  bool aliasGiven(std::string_view upperAlias) const;

  NameTable table_;
  RunAliases* aliases_;
  // One flag per place of table_, once an entry has gone.
  std::vector<bool> gone_;
  bool anyGone_ = false;
  // The names that came since and are here now, with their aliases (empty
  // until given), and as a table.
  std::map<std::string, std::string, std::less<>> late_;
  NameTable lateTable_;
  // Every alias given to a name that came, also after it went again.
  std::set<std::string, std::less<>> lateAliases_;
};

}  // namespace tw::dos
