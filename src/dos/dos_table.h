// The name table of a folder: its visible entries in DIR order with their
// 8.3 aliases, names resolved as DOS resolves them, and DIR's matching.
// Pure: nothing here asks the system; the DOS view (dos/dos_view.h) reads
// the entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/file_id.h"
#include "dos/dos_names.h"

namespace tw::dos {

// One visible entry. A symbolic link is described by what it points to.
struct DosEntry {
  std::string name;           // the name on disk
  std::string alias;          // the 8.3 short name, upper case
  std::uint64_t size = 0;     // bytes; 0 for a folder
  std::int64_t modified = 0;  // modification time, seconds since the epoch
  bool isFolder = false;
  bool readOnly = false;  // the owner's write bit is clear
  FileId id;              // st_dev / st_ino (on Windows volume and file index) of what the name points to
};

// The table of a folder's visible entries, in DIR order, with their aliases.
// Names are found by halving the table in DIR order, aliases through a hash
// map: resolving costs O(log n).
class DosTable {
 public:
  DosTable() = default;
  // Puts the entries in DIR order and gives their aliases. An alias the
  // entry already holds is the volume's own short name and is kept; the
  // others are given as assignAliases does. REQUIRES: distinct names.
  // An alias `reserved` holds is given to none of the others.
  explicit DosTable(std::vector<DosEntry> entries, const ReservedAlias& reserved = {});
  // Only the entries of `entries` that DIR `pattern` may list, with the
  // aliases they have in the table of all of them: an alias can only meet
  // aliases of its own extension, so keeping every entry of each extension
  // the pattern can list keeps those aliases as they are. matching(pattern)
  // gives the same entries as on the whole table.
  DosTable(std::vector<DosEntry> entries, std::string_view pattern);
  // The maps point into the entries, so a table is moved, never copied.
  DosTable(DosTable&&) = default;
  DosTable& operator=(DosTable&&) = default;
  DosTable(const DosTable&) = delete;
  DosTable& operator=(const DosTable&) = delete;

  const std::vector<DosEntry>& entries() const { return entries_; }

  // The entry a name means: the entry of exactly that name; else the one
  // whose alias equals it ignoring case; else the first in byte order whose
  // name equals it ignoring case; else nullptr (also for invalid names).
  const DosEntry* resolve(std::string_view name) const;

  // The entries a DIR pattern lists, in DIR order (see entryMatches).
  std::vector<const DosEntry*> matching(std::string_view pattern) const;

 private:
  // Builds the alias map on the first look-up: DIR only lists, and needs
  // none.
  void index() const;

  std::vector<DosEntry> entries_;        // in DIR order
  std::vector<std::uint64_t> prefixes_;  // in DIR order: the first 8 bytes of each upper-case name
  std::vector<std::string> upperNames_;  // in DIR order, so sorted
  // Keys are views into entries_, whose strings stay where they are when
  // the table is moved.
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string_view, std::size_t> byAlias_;  // alias, upper case
};

// The names of a folder's visible entries in DIR order with their 8.3
// aliases, and nothing else: what the program keeps after the listing to
// resolve the names it is handed. It resolves exactly as DosTable does, and
// gives the same aliases, in a fraction of the room: the names lie in one
// buffer, each alias in a fixed field of its own, no upper-case form and no
// sort key is kept, and the aliases that are not their name in capitals are
// found through a table of places sized once.
class NameTable {
 public:
  NameTable() = default;

  // Adds an entry; `alias` is the volume's own short name for it, if any.
  // Only before finish(). REQUIRES: distinct names.
  void add(std::string_view name, std::string_view alias = {});
  // Gives the entry added `k`th (from 0) its alias before finish(): the
  // volume's own, or the one the run fixed for it.
  void giveAlias(std::size_t k, std::string_view alias) { setAlias(k, alias); }
  // Puts the entries in DIR order and gives their aliases, as DosTable does:
  // an alias given is kept, and one `reserved` holds given to no other.
  // `assigned`, when given, receives the places (in DIR order) of the
  // entries this gave an alias.
  void finish(const ReservedAlias& reserved = {}, std::vector<std::uint32_t>* assigned = nullptr);

  std::size_t size() const { return ends_.size(); }
  // The name and alias at place `k` in DIR order.
  std::string_view name(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(names_).substr(begin, ends_[k] - begin);
  }
  std::string_view alias(std::size_t k) const;

  // The place of the entry a name means, as DosTable::resolve finds it;
  // npos when none.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t find(std::string_view name) const;

  // What a name may mean, each way of the look-up apart, among the entries
  // not `gone` (one flag per place; empty: none gone): the entry of exactly
  // that name, the one whose alias equals it ignoring case, and the first
  // in byte order whose name equals it ignoring case; npos where none. With
  // `exactIsEnough`, once the exact one is found the others are not looked
  // for.
  struct Meanings {
    std::size_t exact = npos;
    std::size_t byAlias = npos;
    std::size_t sameUpper = npos;
  };
  Meanings meanings(std::string_view name, const std::vector<bool>& gone = {}, bool exactIsEnough = false) const;

  // The place of the entry whose alias is `upperAlias`, gone or not; npos
  // when none.
  std::size_t findAlias(std::string_view upperAlias) const;

  // The places of the entries a DIR pattern lists, in DIR order (see
  // entryMatches).
  std::vector<std::uint32_t> matching(std::string_view pattern) const;

 private:
  // An alias of at most 12 bytes (all of them but a volume's odd one) lies
  // here, padded with NUL bytes (no name holds one); a longer one in
  // longAliases_.
  using ShortField = std::array<char, 12>;
  void setAlias(std::size_t k, std::string_view alias);
  std::size_t slotOf(std::string_view upperAlias) const;

  std::string names_;                  // every name, one after the other
  std::vector<std::uint32_t> ends_;    // where each name ends in names_
  std::vector<ShortField> aliases_;    // beside the names
  std::unordered_map<std::uint32_t, std::string> longAliases_;
  // Open addressing over the places of the entries whose alias is not their
  // name in capitals; kEmpty where none.
  static constexpr std::uint32_t kEmpty = static_cast<std::uint32_t>(-1);
  std::vector<std::uint32_t> byAlias_;
};

// Which entries DIR `pattern` may list, with the aliases they have in the
// table of all of them: every entry of each extension an alias of the
// listing can have. A longer pattern is matched against names only, and a
// name of an extension the pattern does not take can still match by its
// alias: so the extensions kept are those of the entries whose name
// matches, and, for an 8.3 pattern, every extension the pattern takes.
// Decided entry by entry as a folder is read, so that the entries of the
// other extensions are never held: an entry left out whose extension comes
// to be kept by a later name is a miss, and the folder must be read again,
// knowing the extensions kept. Keeping too much is never wrong:
// DosTable(entries, pattern) makes the table of what was kept.
class ListableExtensions {
 public:
  explicit ListableExtensions(std::string_view pattern, std::unordered_set<std::uint64_t> kept = {});
  // Whether to keep an entry of this name; `alias` is the one the volume
  // keeps for it, if any.
  bool keep(std::string_view name, std::string_view alias);
  bool missedSome() const { return missed_; }
  // The extensions kept so far, as numbers.
  const std::unordered_set<std::uint64_t>& kept() const { return kept_; }

 private:
  std::string_view pattern_;
  bool byAlias_;
  std::unordered_set<std::uint64_t> kept_;
  std::unordered_set<std::uint64_t> leftOut_;
  bool missed_ = false;
};

// DIR's choice: a pattern that fits 8.3 matches the entry when it matches
// its name or its alias; a longer pattern is matched against the name only.
// Case is ignored either way.
bool entryMatches(std::string_view pattern, const DosEntry& entry);
bool entryMatches(std::string_view pattern, std::string_view name, std::string_view alias);

}  // namespace tw::dos
