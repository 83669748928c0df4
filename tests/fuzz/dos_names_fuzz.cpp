// Aliases of a folder made from arbitrary names: every name a VFAT volume
// could hold gets a valid 8.3 alias, no two names share one (ignoring case),
// and a valid 8.3 name keeps its own upper-case form unless an earlier name
// already took it. In the folder's table each name and each alias resolves
// to its own entry. Input: names separated by LF; a line that begins with a
// TAB names a change made after the folder was read (the name comes if it
// was not there, goes if it was), and a table kept from the read and told
// of the changes resolves as one read afresh with the run's aliases.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "dos/dos_view.h"
#include "dos/kept_names.h"
#include "dos/run_aliases.h"

namespace {

void fail(const char* what, std::string_view name, std::string_view alias) {
  std::fprintf(stderr, "%s: name '%.*s' alias '%.*s'\n", what, static_cast<int>(name.size()), name.data(),
               static_cast<int>(alias.size()), alias.data());
  std::abort();
}

std::vector<std::string> holdableNames(std::string_view input, std::vector<std::string>* changes = nullptr) {
  std::set<std::string> distinct;
  std::size_t start = 0;
  while (start <= input.size() && distinct.size() < 4000) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view name = input.substr(start, end - start);
    if (!name.empty() && name.front() == '\t') {
      if (changes != nullptr && changes->size() < 16) changes->emplace_back(name.substr(1));
    } else if (tw::dos::isHoldableName(name)) {
      distinct.emplace(name);
    }
    start = end + 1;
  }
  std::vector<std::string> names(distinct.begin(), distinct.end());
  std::stable_sort(names.begin(), names.end(), tw::dos::dirOrderLess);
  return names;
}

// The run's aliases as the run index keeps them, in memory.
class RunAliasesInMemory : public tw::dos::RunAliases {
 public:
  explicit RunAliasesInMemory(const tw::dos::NameTable& start) {
    for (std::size_t k = 0; k < start.size(); ++k) fix(start.name(k), start.alias(k));
  }
  bool fixed() const override { return true; }
  std::optional<std::string> aliasOf(std::string_view name) const override {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
  }
  bool mayBeGiven(std::string_view upperAlias) const override { return given_.contains(upperAlias); }
  void fix(std::string_view name, std::string_view alias) override {
    byName_.emplace(std::string(name), std::string(alias));
    given_.emplace(alias);
  }

 private:
  std::map<std::string, std::string, std::less<>> byName_;
  std::set<std::string, std::less<>> given_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> changes;
  const std::vector<std::string> names = holdableNames(input, &changes);
  const std::vector<std::string_view> views(names.begin(), names.end());
  const std::vector<std::string> aliases = tw::dos::assignAliases(views);
  if (aliases.size() != names.size()) std::abort();

  std::set<std::string> plainTaken;
  std::set<std::string> given;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& alias = aliases[i];
    if (!tw::dos::isValid83(alias)) fail("alias is no valid 8.3 name", names[i], alias);
    if (tw::upperAscii(alias) != alias) fail("alias is not upper case", names[i], alias);
    if (!given.insert(tw::upperAscii(alias)).second) fail("alias given twice", names[i], alias);
    if (tw::dos::isValid83(names[i]) && plainTaken.insert(tw::upperAscii(names[i])).second &&
        alias != tw::upperAscii(names[i]))
      fail("valid 8.3 name lost its own alias", names[i], alias);
  }
  std::vector<tw::dos::DosEntry> entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    tw::dos::DosEntry entry;
    entry.name = names[i];
    entry.id = {1, i};
    entries.push_back(entry);
  }
  // The compact table the program keeps orders, names and resolves alike.
  tw::dos::NameTable compact;
  for (const tw::dos::DosEntry& entry : entries) compact.add(entry.name);
  compact.finish();
  const tw::dos::DosTable table(std::move(entries));
  for (const tw::dos::DosEntry& entry : table.entries()) {
    const tw::dos::DosEntry* byName = table.resolve(entry.name);
    const tw::dos::DosEntry* byAlias = table.resolve(entry.alias);
    if (byName == nullptr || byName->id != entry.id) fail("name resolves elsewhere", entry.name, entry.alias);
    if (byAlias == nullptr || byAlias->id != entry.id) fail("alias resolves elsewhere", entry.name, entry.alias);
    if (!tw::dos::isValid83(entry.alias)) fail("table alias is no valid 8.3 name", entry.name, entry.alias);
  }
  if (compact.size() != table.entries().size()) std::abort();
  for (std::size_t k = 0; k < compact.size(); ++k) {
    const tw::dos::DosEntry& entry = table.entries()[k];
    if (compact.name(k) != entry.name || compact.alias(k) != entry.alias)
      fail("compact table differs", entry.name, entry.alias);
    for (const std::string& asked : {entry.name, entry.alias, tw::lowerAscii(entry.alias)}) {
      const tw::dos::DosEntry* want = table.resolve(asked);
      const std::size_t got = compact.find(asked);
      if (want == nullptr ? got != tw::dos::NameTable::npos : got == tw::dos::NameTable::npos || compact.name(got) != want->name)
        fail("compact table resolves elsewhere", entry.name, asked);
    }
  }

  // The table kept from the read, told of the changes since, resolves as a
  // table read afresh with the run's aliases, and a name that was there
  // keeps its alias.
  tw::dos::NameTable start;
  for (const std::string& name : names) start.add(name);
  start.finish();
  RunAliasesInMemory runAliases(start);
  std::map<std::string, std::string> startAlias;
  for (std::size_t k = 0; k < start.size(); ++k) startAlias[std::string(start.name(k))] = start.alias(k);
  tw::dos::KeptNames kept(std::move(start), &runAliases);
  std::set<std::string> now(names.begin(), names.end());
  for (const std::string& name : changes) {
    const bool present = tw::dos::isHoldableName(name) && !now.contains(name);
    if (present)
      now.insert(name);
    else
      now.erase(name);
    kept.update(name, present);
  }
  {
    tw::dos::NameTable fresh;
    for (const std::string& name : now) fresh.add(name);
    tw::dos::finishWithRunAliases(fresh, &runAliases);
    std::vector<std::string> asked(changes);
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      const auto was = startAlias.find(std::string(fresh.name(k)));
      if (was != startAlias.end() && fresh.alias(k) != was->second)
        fail("a name kept from the start has another alias", fresh.name(k), fresh.alias(k));
      for (const std::string_view form : {fresh.name(k), fresh.alias(k)})
        for (const std::string& cased : {std::string(form), tw::upperAscii(form), tw::lowerAscii(form)})
          asked.push_back(cased);
    }
    for (const auto& [name, alias] : startAlias) {
      asked.push_back(tw::upperAscii(name));
      asked.push_back(alias);
    }
    for (const std::string& name : asked) {
      const std::size_t want = fresh.find(name);
      const std::optional<std::string_view> got = kept.find(name);
      if (want == tw::dos::NameTable::npos ? got.has_value() : !got || *got != fresh.name(want))
        fail("kept table resolves elsewhere", name, got ? *got : std::string_view("(none)"));
    }
  }

  // Every generated alias is a valid 8.3 name on its own too.
  if (!names.empty()) {
    for (const unsigned n : {1u, 9u, 10u, 99u, 100u, 123456u}) {
      const std::string alias = tw::dos::generatedAlias(names.front(), n);
      if (!tw::dos::isValid83(alias)) fail("generated alias is no valid 8.3 name", names.front(), alias);
    }
    for (const std::string& name : names)
      if (!tw::dos::wildcardMatches("*.*", name)) fail("*.* does not match", name, "");
  }
  return 0;
}
