// The run index: a little state the program shares with the bundled
// interpreter processes it starts, the way a parent make shares its job
// slots: an anonymous shared memory file, inherited by the interpreter and
// announced to it in the environment (TYPWACHT_RUN=<descriptor>).
//
// It holds the identity of the folder of the run, a set of the case-folded
// names of every entry the folder had when the run began (seen or not)
// together with every name the run created since, the run's aliases
// (dos/run_aliases.h: for every name there at the start the alias it got,
// and the aliases given to names that came since), and the fields of the
// command at hand: the console note, and the file the program has just
// examined for its rename command.
//
// It errs only on the safe side: "maybe taken" sends REN to read the folder,
// as without an index, and "maybe given" keeps an alias from a name that
// comes later. What it can miss is a name another program creates in another
// letter case while the run goes on. An alias it cannot tell gives a name
// another alias than the program's table gives it, and the program then
// opens nothing for that listing line (its long name is not that file's).
//
// Both sides treat the memory as outside input: the interpreter takes the
// descriptor only when it is shared memory sealed against shrinking (so
// that nobody can cut it short under the mapping) with the index's header
// and the identity of its own current folder, and every field is checked
// before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_error.h"
#include "os/file_id.h"
#include "dos/dos_table.h"
#include "dos/dos_view.h"
#include "dos/name_lookup.h"
#include "dos/run_aliases.h"

namespace tw {

class StartNames;

inline constexpr std::string_view kRunIndexVariable = "TYPWACHT_RUN";

// What the interpreter noted about the console for the command at hand.
enum class ConsoleNote : std::uint32_t {
  kUnmarked = 0,  // no interpreter marked it: it may have written anything
  kSilent = 1,    // wrote nothing to standard output
  kWrote = 2,
};

// The file the program examined for its rename command.
using ExaminedName = dos::ExaminedName;

class RunIndex : public dos::NameKnowledge, public dos::RunAliases {
 public:
  ~RunIndex() override;
  RunIndex(const RunIndex&) = delete;
  RunIndex& operator=(const RunIndex&) = delete;

  // The program's side: a new index for the folder of `view`, holding the
  // names of all its entries; nullptr when the system gives no shared
  // memory. When the folder cannot be read, the names stay unknown (every
  // name is "maybe taken"). The descriptor is closed on exec: only the
  // interpreter's start hands it on. With `start`, the names are read
  // through it, so that the one read also gives the table it keeps, and
  // the run's aliases are to be fixed from that table (fixAliases): until
  // then an interpreter that needs them waits.
  static std::unique_ptr<RunIndex> create(const dos::DosView& view, StartNames* start = nullptr);

  // The program's side, once, after create with `start`: fixes the run's
  // aliases as `table` (the names read then, finished) gives them, or, with
  // nullptr, gives them up (every table is then made as without them). The
  // interpreters waiting for them go on. May run on a thread beside the
  // run, while the program waits for an interpreter; nothing else of the
  // index may be used on the program's side meanwhile.
  void fixAliases(const dos::NameTable* table);
  // True when fixAliases must still be called before the program's first
  // command: nothing holds an interpreter back that comes before it (the
  // system gave no lock), so it must not run beside the first command.
  bool aliasesUnguarded() const { return aliasesUnguarded_; }

  // The run's aliases (dos/run_aliases.h). On the interpreter's side
  // fixed() waits while the program is still fixing them; on the program's
  // side it asks only once fixAliases has returned.
  bool fixed() const override;
  std::optional<std::string> aliasOf(std::string_view name) const override;
  void expect(std::string_view name) const override;
  bool mayBeGiven(std::string_view upperAlias) const override;
  void fix(std::string_view name, std::string_view alias) override;

  // The interpreter's side: the index announced by `announced` (the value of
  // TYPWACHT_RUN; nullptr when unset), when it is one and belongs to the
  // folder `view` shows; nullptr otherwise.
  static std::unique_ptr<RunIndex> attach(const char* announced, const dos::DosView& view);
  // The same with what this process's environment announces.
  static std::unique_ptr<RunIndex> attachAnnounced(const dos::DosView& view);

  int descriptor() const { return fd_; }
  // True when the index is of the folder `view` is open on.
  bool isOf(const dos::DosView& view) const;

  // False only when no entry of the folder had a name equal to `name`
  // ignoring case when the names were read, and the run has created none
  // since. True ("maybe") when the names are not known.
  bool mayBeTaken(std::string_view name) const override;
  // True when exactly one name equal to `name` ignoring case is known: the
  // folder had it, or the run created it, and no second one.
  bool holdsOnce(std::string_view name) const override;
  // Adds a name the run created. When the set is full, the index forgets
  // all names: every answer is "maybe" from then on (and the run's aliases
  // are given up).
  void add(std::string_view name);

  // The command at hand. The program clears the note before each command
  // and reads it afterwards; the interpreter marks it.
  void clearNote();
  void markNote(ConsoleNote note);
  ConsoleNote note() const;

  // The program hands over the file it examined, for the rename command
  // whose first name is `renameSource` as written; the interpreter asks for
  // it with that name, and gets nothing for any other.
  void setExamined(std::string_view renameSource, const ExaminedName& file);
  void clearExamined();
  std::optional<ExaminedName> examinedFor(std::string_view renameSource) const override;

  // One slot of the set of names, of the aliases given and of the aliases
  // fixed for names (see run_index.cpp).
  using Slot = std::uint32_t;
  using AliasSlot = std::uint64_t;

 private:
  struct Header;
  RunIndex() = default;
  Header& header() const;
  Slot* slots() const;
  void readNames(const dos::DosView& view, StartNames* start);
  // A case-folded name (or an alias) as the sets of names and of aliases
  // given keep it: the slot it belongs in, from the low half of its hash,
  // and the key kept there, from the high half, so that two names which
  // meet in one stretch of slots are still told apart by all of the key's
  // bits.
  struct FoldedKey {
    std::uint32_t home;
    Slot key;
  };
  static FoldedKey keyOf(std::string_view name);
  Slot* find(const FoldedKey& key) const;
  // The aliases fixed for names, and the aliases given, where they lie.
  struct AliasTables {
    AliasSlot* names;
    std::uint64_t nameCount;
    Slot* given;
    std::uint64_t givenCount;
  };
  std::optional<AliasTables> aliasTables() const;
  // The same once the aliases are fixed and can be told; nullopt otherwise.
  std::optional<AliasTables> fixedAliases() const;
  AliasSlot* findAlias(const AliasTables& tables, std::uint64_t hash) const;
  Slot* findGiven(const AliasTables& tables, const FoldedKey& key) const;
  // `byTheRule`: the alias was given by the program's own table of the
  // names read at the start, and needs no check that it is one the rule
  // gives that name. `hash`: the name's (exactHashOf).
  void fixFor(const AliasTables& tables, std::string_view name, std::string_view alias, bool byTheRule,
              std::uint64_t hash);

  // The back-end's shared memory (posix_run_index.cpp; a Windows build has
  // none, and every one of these fails there).
  // The identity of the folder of `view`.
  static std::optional<FileId> folderIdentity(const dos::DosView& view);
  // A new shared memory file of `size` bytes, mapped.
  bool share(std::size_t size);
  // Maps the file under descriptor `fd` when it is sealed shared memory
  // of `least` to `most` bytes.
  bool mapAnnounced(int fd, std::size_t least, std::size_t most);
  // Grows the file to `size` bytes and maps it anew.
  bool remap(std::size_t size);
  // Fixes the file's size for good: no process can shrink (or grow) it
  // under a mapping any more.
  bool seal();
  void unmap();
  // The program holds the aliases back while it fixes them: a lock on the
  // memory file's first byte, which the system lets go also when the
  // program ends. False where there is none.
  bool holdAliases();
  void releaseAliases();
  // The interpreter waits until the program lets go of them.
  void waitForAliases() const;

  int fd_ = -1;
  bool ownsFd_ = false;  // the program's side
  bool aliasesUnguarded_ = false;
  mutable bool waited_ = false;
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tw
