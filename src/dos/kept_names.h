// A folder's name table kept from an earlier read and brought up to date
// with the entries changed since, for as long as no change can have given
// any other entry another alias: then it resolves every name exactly as a
// table read afresh would, without reading the folder again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_table.h"

namespace tw::dos {

class KeptNames {
 public:
  explicit KeptNames(NameTable table) : table_(std::move(table)) {}

  // Takes in that the entry of exactly `name` is, or is not (`present`),
  // a visible entry of the folder now. True when the table now resolves as
  // one read afresh. False when the change could have moved another alias
  // or another resolution: an added or removed name that is not a valid 8.3
  // name, holds a '~' (a generated alias could be its twin), or has a name
  // equal to it ignoring case beside it; the table must then be read
  // afresh, and this one is left as it was. A name the table already tells
  // right, or one no volume can hold, changes nothing.
  bool update(std::string_view name, bool present);

  // The name on disk of the entry `name` means, as NameTable::find finds it
  // in a table of the folder read afresh; nullopt when none.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  bool isGone(std::size_t k) const;
  const std::string* added(std::string_view name, bool ignoringCase) const;

  NameTable table_;
  // The few entries added since the read, each a valid 8.3 name of its own
  // alias with no name equal to it ignoring case.
  std::vector<std::string> added_;
  // The places of the entries removed since, of the same kind.
  std::vector<std::size_t> gone_;
};

}  // namespace tw::dos
