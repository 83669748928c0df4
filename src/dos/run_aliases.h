// The short names fixed for one run of the program. On DOS a volume kept
// its aliases on disk, so that the short names of a listing went on naming
// the files DIR listed them for, whatever another program added or removed
// meanwhile; here they are generated, and a table read afresh numbers them
// afresh: one file added before "urlaub~1.jpg" in DIR order would move
// every alias after it onto its neighbour. So the run fixes them once, as
// its start saw the folder: every table of the folder made during the run
// gives a name that was there the alias it had then, and a name that came
// later an alias no name of the run has had, fixed in its turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_table.h"

namespace tw::dos {

class RunAliases {
 public:
  virtual ~RunAliases() = default;

  // True when the run's aliases are fixed and can be told; false when they
  // are not (then every table is made as without them). May wait until the
  // program that fixes them is done.
  virtual bool fixed() const = 0;
  // The alias fixed for the entry of exactly `name`; nullopt when none is.
  virtual std::optional<std::string> aliasOf(std::string_view name) const = 0;
  // The alias of `name` will be asked for soon: a table of a million names
  // asks for them one after another, and each lies elsewhere.
  virtual void expect(std::string_view /*name*/) const {}
  // False only when no entry of the run has been given `upperAlias`.
  virtual bool mayBeGiven(std::string_view upperAlias) const = 0;
  // Fixes `alias` for `name`, which had none. Where it cannot be kept, the
  // name gets one again by the same rule, which gives none another has had.
  virtual void fix(std::string_view name, std::string_view alias) = 0;
};

// Puts `table` (added to, not finished) in order with the run's aliases:
// an entry gets the alias fixed for it, every other one an alias no name of
// the run has had, which is then fixed for it. Without `aliases`, or while
// they are not fixed, the same as table.finish().
void finishWithRunAliases(NameTable& table, RunAliases* aliases);

// The table of `entries` (aliases empty) with the run's aliases, in the same
// way.
DosTable tableWithRunAliases(std::vector<DosEntry> entries, RunAliases* aliases);

}  // namespace tw::dos
