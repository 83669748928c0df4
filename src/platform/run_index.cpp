// The run index: its layout and its answers. The shared memory it lives in
// is the back-end's (posix_run_index.cpp; a Windows build has none, and runs
// without an index).
#include "platform/run_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "platform/start_names.h"

namespace tw {

namespace {

constexpr char kMagic[8] = {'T', 'W', 'R', 'U', 'N', 'I', 'X', '3'};
constexpr std::size_t kNameRoom = 256;  // a VFAT name has at most 255 bytes
// Larger than any folder needs (2^24 slots hold 12 million names); an
// announced index beyond it is not taken.
constexpr std::uint64_t kMostSlots = std::uint64_t{1} << 24;

enum class NameState : std::uint32_t {
  kUnknown = 0,  // not read yet, or given up: every name is "maybe taken"
  kKnown = 1,
};

// The run's aliases: none (the index was made without them), being fixed by
// the program (an interpreter waits), fixed, or given up.
enum class AliasState : std::uint32_t { kNone = 0, kBeingFixed = 1, kFixed = 2, kGivenUp = 3 };

// A slot of the names and of the aliases given holds the key of a
// case-folded name (FoldedKey: 32 bits of its hash, the two lowest
// cleared); 0 is empty. In the names, the lowest bit is set once a second
// name of the same key came, and the next one for the names the folder had
// at the start (whose plain aliases, their names in capitals, were given
// then). Four bytes a slot are what the answers need: two names whose keys
// meet in one stretch of slots only make the answer "maybe", or "not
// once", the safe side (about one look-up in a few hundred million).
constexpr RunIndex::Slot kTwice = 1;
constexpr RunIndex::Slot kAtStart = 2;
constexpr RunIndex::Slot kKeyBits = ~(kTwice | kAtStart);

// A slot of the aliases fixed for names: 40 bits of the hash of the exact
// name above 24 bits of what its alias is: 0 its name in capitals, else the
// number of its generated alias, or kAmbiguous when two names of the same
// key came (then neither can be told).
constexpr RunIndex::AliasSlot kValueBits = (RunIndex::AliasSlot{1} << 24) - 1;
constexpr RunIndex::AliasSlot kAmbiguous = kValueBits;

// The hash of an exact name: its low bits choose the slot, its high ones
// are the key.
std::uint64_t exactHashOf(std::string_view name) {
  std::uint64_t h = 0x84222325cbf29ce4ULL;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

RunIndex::AliasSlot aliasKeyOf(std::uint64_t hash) {
  const RunIndex::AliasSlot key = hash & ~kValueBits;
  return key == 0 ? kValueBits + 1 : key;
}

std::size_t boundedLength(std::uint32_t length) { return length < kNameRoom ? length : 0; }

bool fitsSlots(std::uint64_t count) { return count == 0 || (std::has_single_bit(count) && count <= kMostSlots); }

}  // namespace

RunIndex::FoldedKey RunIndex::keyOf(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the folded bytes
  for (const char c : name) {
    h ^= static_cast<unsigned char>(upperAscii(c));
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;  // spread the bits over both halves
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  const RunIndex::Slot key = static_cast<RunIndex::Slot>(h >> 32) & kKeyBits;
  return {static_cast<std::uint32_t>(h), key == 0 ? 4 : key};
}

struct RunIndex::Header {
  char magic[8];
  std::uint32_t headerSize;
  NameState names;
  std::uint64_t folderDevice;
  std::uint64_t folderInode;
  std::uint64_t slotCount;  // of the names: a power of two, or 0
  std::uint64_t used;
  ConsoleNote note;
  std::uint32_t sourceLength;  // 0: nothing examined
  std::uint32_t examinedLength;
  std::uint32_t aliases;  // AliasState, read and written whole
  std::uint64_t examinedDevice;
  std::uint64_t examinedInode;
  std::uint64_t aliasSlotCount;  // of the aliases fixed for names: a power of two, or 0
  std::uint64_t aliasUsed;
  std::uint64_t givenSlotCount;  // of the aliases given: a power of two, or 0
  std::uint64_t givenUsed;
  char source[kNameRoom];
  char examined[kNameRoom];
};

RunIndex::~RunIndex() { unmap(); }

RunIndex::Header& RunIndex::header() const { return *static_cast<Header*>(map_); }

RunIndex::Slot* RunIndex::slots() const {
  return reinterpret_cast<Slot*>(static_cast<char*>(map_) + sizeof(Header));
}

std::optional<RunIndex::AliasTables> RunIndex::aliasTables() const {
  // Outside input, as the names' slots are: each count is read once, and
  // the tables lie where those counts say only when that fits the memory.
  const Header& h = header();
  const std::uint64_t slotCount = h.slotCount;
  const std::uint64_t nameCount = h.aliasSlotCount;
  const std::uint64_t givenCount = h.givenSlotCount;
  if (slotCount == 0 || nameCount == 0 || givenCount == 0 || !fitsSlots(slotCount) || !fitsSlots(nameCount) ||
      !fitsSlots(givenCount) ||
      sizeof(Header) + slotCount * sizeof(Slot) + nameCount * sizeof(AliasSlot) + givenCount * sizeof(Slot) > size_)
    return std::nullopt;
  char* const first = static_cast<char*>(map_) + sizeof(Header) + slotCount * sizeof(Slot);
  return AliasTables{reinterpret_cast<AliasSlot*>(first), nameCount,
                     reinterpret_cast<Slot*>(first + nameCount * sizeof(AliasSlot)), givenCount};
}

std::unique_ptr<RunIndex> RunIndex::create(const dos::DosView& view, StartNames* start) {
  // The aliases' slots follow the names' (a power of two of them, 64 at
  // least) right behind the header.
  static_assert(sizeof(Header) % alignof(AliasSlot) == 0);
  const std::optional<FileId> folder = folderIdentity(view);
  if (!folder) return nullptr;
  std::unique_ptr<RunIndex> index(new RunIndex());
  if (!index->share(sizeof(Header))) return nullptr;
  Header& h = index->header();
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.headerSize = sizeof(Header);
  h.folderDevice = folder->device;
  h.folderInode = folder->inode;
  index->readNames(view, start);
  if (!index->seal()) return nullptr;
  // (The header moved with the memory as the names were read.)
  if (static_cast<AliasState>(index->header().aliases) == AliasState::kBeingFixed)
    index->aliasesUnguarded_ = !index->holdAliases();
  return index;
}

std::unique_ptr<RunIndex> RunIndex::attachAnnounced(const dos::DosView& view) {
  return attach(std::getenv(std::string(kRunIndexVariable).c_str()), view);
}

std::unique_ptr<RunIndex> RunIndex::attach(const char* announced, const dos::DosView& view) {
  if (announced == nullptr) return nullptr;
  // A descriptor number in plain decimal, and not one of the standard
  // streams; anything else is not the program's announcement.
  const std::string_view text(announced);
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return nullptr;
  const int fd = std::atoi(announced);
  if (fd <= 2) return nullptr;
  const std::optional<FileId> here = folderIdentity(view);
  if (!here) return nullptr;
  std::unique_ptr<RunIndex> index(new RunIndex());
  const std::uint64_t most = sizeof(Header) + kMostSlots * (2 * sizeof(Slot) + sizeof(AliasSlot));
  if (!index->mapAnnounced(fd, sizeof(Header), most)) return nullptr;
  const Header& h = index->header();
  const std::uint64_t slotCount = h.slotCount;
  const std::uint64_t aliasSlotCount = h.aliasSlotCount;
  const std::uint64_t givenSlotCount = h.givenSlotCount;
  const bool fits = std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.headerSize == sizeof(Header) &&
                    h.folderDevice == here->device && h.folderInode == here->inode && fitsSlots(slotCount) &&
                    fitsSlots(aliasSlotCount) && fitsSlots(givenSlotCount) &&
                    sizeof(Header) + slotCount * sizeof(Slot) + aliasSlotCount * sizeof(AliasSlot) +
                            givenSlotCount * sizeof(Slot) <=
                        index->size_;
  if (!fits) return nullptr;
  return index;
}

void RunIndex::readNames(const dos::DosView& view, StartNames* start) {
  std::vector<FoldedKey> keys;
  // Names that may get a generated alias: every one that is no valid 8.3
  // name, and the twins in another letter case (counted below).
  std::uint64_t generated = 0;
  const auto keep = [&](std::string_view name) {
    keys.push_back(keyOf(name));
    if (!dos::isValid83(name)) ++generated;
  };
  if ((start != nullptr ? start->read(view, keep) : view.eachName(keep)) != FileError::kNone) return;
  const bool withAliases = start != nullptr && start->hasTable();
  // Room for the run to create as many names again as the folder has, at
  // most three quarters full.
  const std::uint64_t slotCount = std::bit_ceil(std::max<std::uint64_t>(64, keys.size() * 8 / 3 + 1));
  if (slotCount > kMostSlots || !remap(sizeof(Header) + slotCount * sizeof(Slot))) return;
  std::memset(slots(), 0, slotCount * sizeof(Slot));
  header().slotCount = slotCount;
  header().used = 0;
  header().names = NameState::kKnown;
  for (const FoldedKey& key : keys) {
    if (header().names != NameState::kKnown) break;
    if (Slot* slot = find(key)) {
      if (*slot == 0) {
        *slot = key.key | kAtStart;
        ++header().used;
      } else {
        *slot |= kTwice;
        ++generated;
      }
    }
  }
  if (!withAliases || header().names != NameState::kKnown) return;
  // The aliases of the names behind them, half full at the start, and the
  // aliases given, with room for as many again as may be generated. The
  // file grows; the names stay where they are.
  const std::uint64_t aliasSlotCount = std::bit_ceil(std::max<std::uint64_t>(1024, keys.size() * 2));
  const std::uint64_t givenSlotCount = std::bit_ceil(std::max<std::uint64_t>(1024, generated * 4));
  if (aliasSlotCount > kMostSlots || givenSlotCount > kMostSlots ||
      !remap(sizeof(Header) + slotCount * sizeof(Slot) + aliasSlotCount * sizeof(AliasSlot) +
             givenSlotCount * sizeof(Slot)))
    return;
  header().aliasSlotCount = aliasSlotCount;
  header().givenSlotCount = givenSlotCount;
  std::memset(static_cast<char*>(map_) + sizeof(Header) + slotCount * sizeof(Slot), 0,
              aliasSlotCount * sizeof(AliasSlot) + givenSlotCount * sizeof(Slot));
  header().aliasUsed = 0;
  header().givenUsed = 0;
  std::atomic_ref<std::uint32_t>(header().aliases).store(static_cast<std::uint32_t>(AliasState::kBeingFixed));
}

// The slot of `key`, or the empty slot where it would go; nullptr when the
// names are unknown or the set has no room (which then gives the names up).
RunIndex::Slot* RunIndex::find(const FoldedKey& key) const {
  Header& h = header();
  if (h.names != NameState::kKnown) return nullptr;
  // The memory is outside input: slotCount was checked when attaching, but
  // another process could change it since.
  const std::uint64_t slotCount = h.slotCount;
  if (slotCount == 0 || !std::has_single_bit(slotCount) || sizeof(Header) + slotCount * sizeof(Slot) > size_ ||
      h.used >= slotCount / 4 * 3) {
    h.names = NameState::kUnknown;
    return nullptr;
  }
  Slot* const table = slots();
  for (std::uint64_t i = key.home & (slotCount - 1), probes = 0; probes < slotCount;
       i = (i + 1) & (slotCount - 1), ++probes) {
    if (table[i] == 0 || (table[i] & kKeyBits) == key.key) return &table[i];
  }
  h.names = NameState::kUnknown;
  return nullptr;
}

bool RunIndex::mayBeTaken(std::string_view name) const {
  const Slot* slot = find(keyOf(name));
  return slot == nullptr || *slot != 0;
}

bool RunIndex::holdsOnce(std::string_view name) const {
  const Slot* slot = find(keyOf(name));
  return slot != nullptr && *slot != 0 && (*slot & kTwice) == 0;
}

void RunIndex::add(std::string_view name) {
  const FoldedKey key = keyOf(name);
  Slot* slot = find(key);
  if (slot == nullptr) return;
  if (*slot != 0) {
    *slot |= kTwice;
    return;
  }
  *slot = key.key;
  ++header().used;
}

bool RunIndex::isOf(const dos::DosView& view) const {
  const std::optional<FileId> folder = folderIdentity(view);
  return folder && header().folderDevice == folder->device && header().folderInode == folder->inode;
}

std::optional<RunIndex::AliasTables> RunIndex::fixedAliases() const {
  if (static_cast<AliasState>(std::atomic_ref<std::uint32_t>(header().aliases).load()) != AliasState::kFixed ||
      header().names != NameState::kKnown)
    return std::nullopt;
  return aliasTables();
}

// The slot of the name of `hash`, or the empty slot where it would go;
// nullptr when there is no room for another.
RunIndex::AliasSlot* RunIndex::findAlias(const AliasTables& tables, std::uint64_t hash) const {
  const std::uint64_t count = tables.nameCount;
  const AliasSlot key = aliasKeyOf(hash);
  for (std::uint64_t i = hash & (count - 1), probes = 0; probes < count; i = (i + 1) & (count - 1), ++probes) {
    if (tables.names[i] == 0) return header().aliasUsed >= count / 4 * 3 ? nullptr : &tables.names[i];
    if ((tables.names[i] & ~kValueBits) == key) return &tables.names[i];
  }
  return nullptr;
}

RunIndex::Slot* RunIndex::findGiven(const AliasTables& tables, const FoldedKey& key) const {
  const std::uint64_t count = tables.givenCount;
  for (std::uint64_t i = key.home & (count - 1), probes = 0; probes < count; i = (i + 1) & (count - 1), ++probes) {
    if (tables.given[i] == 0) return header().givenUsed >= count / 4 * 3 ? nullptr : &tables.given[i];
    if (tables.given[i] == key.key) return &tables.given[i];
  }
  return nullptr;
}

void RunIndex::fixFor(const AliasTables& tables, std::string_view name, std::string_view alias, bool byTheRule,
                      std::uint64_t hash) {
  const bool plain = dos::isNameInCapitals(alias, name) && dos::isValid83(name);
  AliasSlot value = 0;  // a plain alias
  if (!plain) {
    const std::optional<unsigned> number = byTheRule ? dos::aliasNumber(alias) : dos::generatedNumber(name, alias);
    if (!number || *number >= kAmbiguous) return;
    value = *number;
  }
  // The plain alias of a name the folder had at the start is known as its
  // name (every name of the program's own table is one); every other alias
  // given is kept as one. Both or neither: an alias kept as given whose
  // name could not be kept would go to no name at all.
  bool knownAsName = plain && byTheRule;
  if (plain && !byTheRule) {
    const Slot* named = find(keyOf(name));
    knownAsName = named != nullptr && (*named & kAtStart) != 0;
  }
  AliasSlot* const slot = findAlias(tables, hash);
  Slot* const given = knownAsName ? nullptr : findGiven(tables, keyOf(alias));
  if (slot == nullptr || (!knownAsName && given == nullptr)) return;
  if (*slot == 0) {
    *slot = aliasKeyOf(hash) | value;
    ++header().aliasUsed;
  } else if ((*slot & kValueBits) != value) {
    *slot |= kAmbiguous;
  }
  if (given != nullptr && *given == 0) {
    *given = keyOf(alias).key;
    ++header().givenUsed;
  }
}

void RunIndex::fixAliases(const dos::NameTable* table) {
  std::atomic_ref<std::uint32_t> state(header().aliases);
  if (static_cast<AliasState>(state.load()) != AliasState::kBeingFixed) return;
  const std::optional<AliasTables> tables = aliasTables();
  const bool fixedAll = table != nullptr && header().names == NameState::kKnown && tables;
  if (fixedAll) {
    // A million names' slots lie all over the table: each one is fetched a
    // few names ahead, while the names before it are written.
    constexpr std::size_t kAhead = 8;
    const std::uint64_t mask = tables->nameCount - 1;
    std::uint64_t hashes[kAhead];
    const std::size_t count = table->size();
    for (std::size_t k = 0; k < count + kAhead; ++k) {
      if (k >= kAhead) {
        const std::size_t at = k - kAhead;
        fixFor(*tables, table->name(at), table->alias(at), true, hashes[at % kAhead]);
      }
      if (k < count) {
        hashes[k % kAhead] = exactHashOf(table->name(k));
        __builtin_prefetch(&tables->names[hashes[k % kAhead] & mask], 1);
      }
    }
  }
  state.store(static_cast<std::uint32_t>(fixedAll ? AliasState::kFixed : AliasState::kGivenUp));
  releaseAliases();
}

bool RunIndex::fixed() const {
  if (!ownsFd_ && !waited_ &&
      static_cast<AliasState>(std::atomic_ref<std::uint32_t>(header().aliases).load()) == AliasState::kBeingFixed) {
    waitForAliases();
    waited_ = true;
  }
  return fixedAliases().has_value();
}

std::optional<std::string> RunIndex::aliasOf(std::string_view name) const {
  const std::optional<AliasTables> tables = fixedAliases();
  if (!tables) return std::nullopt;
  const AliasSlot* slot = findAlias(*tables, exactHashOf(name));
  if (slot == nullptr || *slot == 0) return std::nullopt;
  const AliasSlot value = *slot & kValueBits;
  if (value == kAmbiguous) return std::nullopt;
  if (value == 0) {
    if (!dos::isValid83(name)) return std::nullopt;
    return upperAscii(name);
  }
  return dos::generatedAlias(name, static_cast<unsigned>(value));
}

void RunIndex::expect(std::string_view name) const {
  if (const std::optional<AliasTables> tables = fixedAliases())
    __builtin_prefetch(&tables->names[exactHashOf(name) & (tables->nameCount - 1)]);
}

bool RunIndex::mayBeGiven(std::string_view upperAlias) const {
  const std::optional<AliasTables> tables = fixedAliases();
  if (!tables) return true;
  const Slot* named = find(keyOf(upperAlias));
  if (named == nullptr || (*named & kAtStart) != 0) return true;
  const Slot* given = findGiven(*tables, keyOf(upperAlias));
  return given != nullptr && *given != 0;
}

void RunIndex::fix(std::string_view name, std::string_view alias) {
  if (const std::optional<AliasTables> tables = fixedAliases()) fixFor(*tables, name, alias, false, exactHashOf(name));
}

void RunIndex::clearNote() { header().note = ConsoleNote::kUnmarked; }
void RunIndex::markNote(ConsoleNote note) { header().note = note; }
ConsoleNote RunIndex::note() const { return header().note; }

void RunIndex::setExamined(std::string_view renameSource, const ExaminedName& file) {
  Header& h = header();
  h.sourceLength = 0;
  if (renameSource.empty() || renameSource.size() >= kNameRoom || file.name.size() >= kNameRoom) return;
  std::memcpy(h.source, renameSource.data(), renameSource.size());
  std::memcpy(h.examined, file.name.data(), file.name.size());
  h.examinedLength = static_cast<std::uint32_t>(file.name.size());
  h.examinedDevice = file.id.device;
  h.examinedInode = file.id.inode;
  h.sourceLength = static_cast<std::uint32_t>(renameSource.size());
}

void RunIndex::clearExamined() { header().sourceLength = 0; }

std::optional<ExaminedName> RunIndex::examinedFor(std::string_view renameSource) const {
  const Header& h = header();
  const std::size_t sourceLength = boundedLength(h.sourceLength);
  const std::size_t examinedLength = boundedLength(h.examinedLength);
  if (sourceLength == 0 || examinedLength == 0 || std::string_view(h.source, sourceLength) != renameSource)
    return std::nullopt;
  return ExaminedName{std::string(h.examined, examinedLength), FileId{h.examinedDevice, h.examinedInode}};
}

}  // namespace tw
