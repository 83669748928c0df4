// The run's aliases kept in memory, as the run index keeps them for the
// run's processes: fixed by a table read at the start, and by every alias
// given since to a name that came.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dos/dos_table.h"
#include "dos/run_aliases.h"

namespace tw::testing {

class FakeRunAliases : public dos::RunAliases {
 public:
  explicit FakeRunAliases(const dos::NameTable& start) {
    for (std::size_t k = 0; k < start.size(); ++k) fix(start.name(k), start.alias(k));
    fixes = 0;
  }

  bool fixed() const override { return true; }
  std::optional<std::string> aliasOf(std::string_view name) const override {
    const auto it = byName.find(name);
    if (it == byName.end()) return std::nullopt;
    return it->second;
  }
  bool mayBeGiven(std::string_view upperAlias) const override { return given.contains(upperAlias); }
  void fix(std::string_view name, std::string_view alias) override {
    byName.emplace(std::string(name), std::string(alias));
    given.emplace(alias);
    ++fixes;
  }

  std::map<std::string, std::string, std::less<>> byName;
  std::set<std::string, std::less<>> given;
  int fixes = 0;  // since the start
};

}  // namespace tw::testing
