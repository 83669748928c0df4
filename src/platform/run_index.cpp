// The run index: its layout and its answers. The shared memory it lives in
// is the back-end's (posix_run_index.cpp; a Windows build has none, and runs
// without an index).
#include "platform/run_index.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "platform/start_names.h"

namespace tw {

namespace {

constexpr char kMagic[8] = {'T', 'W', 'R', 'U', 'N', 'I', 'X', '2'};
constexpr std::size_t kNameRoom = 256;  // a VFAT name has at most 255 bytes
// Larger than any folder needs (2^24 slots hold 12 million names); an
// announced index beyond it is not taken.
constexpr std::uint64_t kMostSlots = std::uint64_t{1} << 24;

enum class NameState : std::uint32_t {
  kUnknown = 0,  // not read yet, or given up: every name is "maybe taken"
  kKnown = 1,
};

// A slot holds 32 bits of the hash of a case-folded name with its lowest bit
// cleared, and that bit set once a second name of the same hash came; 0 is
// empty. Four bytes a slot are what the answers need: two names that share
// a key only make the answer "maybe", or "not once", the safe side (about
// one name in 2,000 of a folder of a million).
constexpr RunIndex::Slot kTwice = 1;

RunIndex::Slot keyOf(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a over the folded bytes
  for (const char c : name) {
    h ^= static_cast<unsigned char>(upperAscii(c));
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;  // spread the bits over the slot numbers
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  const RunIndex::Slot key = static_cast<RunIndex::Slot>(h >> 32) & ~kTwice;
  return key == 0 ? 2 : key;
}

std::size_t boundedLength(std::uint32_t length) { return length < kNameRoom ? length : 0; }

}  // namespace

struct RunIndex::Header {
  char magic[8];
  std::uint32_t headerSize;
  NameState names;
  std::uint64_t folderDevice;
  std::uint64_t folderInode;
  std::uint64_t slotCount;  // a power of two, or 0
  std::uint64_t used;
  ConsoleNote note;
  std::uint32_t sourceLength;  // 0: nothing examined
  std::uint32_t examinedLength;
  std::uint32_t unused;
  std::uint64_t examinedDevice;
  std::uint64_t examinedInode;
  char source[kNameRoom];
  char examined[kNameRoom];
};

RunIndex::~RunIndex() { unmap(); }

RunIndex::Header& RunIndex::header() const { return *static_cast<Header*>(map_); }

RunIndex::Slot* RunIndex::slots() const {
  return reinterpret_cast<Slot*>(static_cast<char*>(map_) + sizeof(Header));
}

std::unique_ptr<RunIndex> RunIndex::create(const dos::DosView& view, StartNames* start) {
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
  if (!index->mapAnnounced(fd, sizeof(Header), sizeof(Header) + kMostSlots * sizeof(Slot))) return nullptr;
  const Header& h = index->header();
  const std::uint64_t slotCount = h.slotCount;
  const bool fits = std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.headerSize == sizeof(Header) &&
                    h.folderDevice == here->device && h.folderInode == here->inode &&
                    (slotCount == 0 || std::has_single_bit(slotCount)) && slotCount <= kMostSlots &&
                    sizeof(Header) + slotCount * sizeof(Slot) <= index->size_;
  if (!fits) return nullptr;
  return index;
}

void RunIndex::readNames(const dos::DosView& view, StartNames* start) {
  std::vector<Slot> keys;
  const auto keep = [&](std::string_view name) { keys.push_back(keyOf(name)); };
  if ((start != nullptr ? start->read(view, keep) : view.eachName(keep)) != FileError::kNone) return;
  // Room for the run to create as many names again as the folder has, at
  // most three quarters full.
  const std::uint64_t slotCount = std::bit_ceil(std::max<std::uint64_t>(64, keys.size() * 8 / 3 + 1));
  if (slotCount > kMostSlots || !remap(sizeof(Header) + slotCount * sizeof(Slot))) return;
  std::memset(slots(), 0, slotCount * sizeof(Slot));
  header().slotCount = slotCount;
  header().used = 0;
  header().names = NameState::kKnown;
  for (const Slot key : keys) {
    if (header().names != NameState::kKnown) break;
    if (Slot* slot = find(key)) {
      if (*slot == 0) {
        *slot = key;
        ++header().used;
      } else {
        *slot |= kTwice;
      }
    }
  }
}

// The slot of `key`, or the empty slot where it would go; nullptr when the
// names are unknown or the set has no room (which then gives the names up).
RunIndex::Slot* RunIndex::find(Slot key) const {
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
  for (std::uint64_t i = (key >> 1) & (slotCount - 1), probes = 0; probes < slotCount;
       i = (i + 1) & (slotCount - 1), ++probes) {
    if (table[i] == 0 || (table[i] & ~kTwice) == key) return &table[i];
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
  const Slot key = keyOf(name);
  Slot* slot = find(key);
  if (slot == nullptr) return;
  if (*slot != 0) {
    *slot |= kTwice;
    return;
  }
  *slot = key;
  ++header().used;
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
