// A folder's entries held compactly: their names in a few large blocks,
// not a string of its own for each, every one with its kind, a few flags
// for the check and room for what its probe found. An entry stays where it
// was put until the entries go, so a thread may fill in its note while
// more entries are added and the order is sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "os/entry_kind.h"

namespace tw::scan {

class FolderEntries {
 public:
  // An entry, where it stands in the blocks.
  using Ref = std::uint32_t;
  static constexpr std::size_t kNoteSize = 4;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  FolderEntries() = default;
  FolderEntries(FolderEntries&&) = default;
  FolderEntries& operator=(FolderEntries&&) = default;
  FolderEntries(const FolderEntries&) = delete;
  FolderEntries& operator=(const FolderEntries&) = delete;

  // Adds an entry (its note zero). REQUIRES: a name of at most 4,096 bytes.
  Ref add(std::string_view name, EntryKind kind);

  std::size_t size() const { return order_.size(); }
  // The entry at `place`: in the order they were added until sortByName,
  // then in bytewise order of their names.
  Ref at(std::size_t place) const { return order_[place]; }

  std::string_view name(Ref ref) const {
    const unsigned char* entry = bytesOf(ref);
    return {reinterpret_cast<const char*>(entry) + kHeader, static_cast<std::size_t>(entry[0] | (entry[1] << 8))};
  }
  EntryKind kind(Ref ref) const { return static_cast<EntryKind>(bytesOf(ref)[2]); }
  // Flags of the caller's, 0 when added.
  std::uint8_t flags(Ref ref) const { return bytesOf(ref)[3]; }
  void setFlags(Ref ref, std::uint8_t flags) { bytesOf(ref)[3] = flags; }
  // kNoteSize bytes of the caller's, aligned for a 4-byte value.
  void* note(Ref ref) { return bytesOf(ref) + 4; }
  const void* note(Ref ref) const { return bytesOf(ref) + 4; }

  // Asks the processor for the entry at `place` (if any) ahead of its use:
  // the entries of a folder taken in name order lie all over their blocks,
  // where other threads wrote the notes last.
  void prefetch(std::size_t place) const {
    if (place < order_.size()) __builtin_prefetch(bytesOf(order_[place]));
  }

  // Puts the entries into bytewise order of their names (scan/name_order.h).
  void sortByName();
  // The first place whose name is not less than `name`; the place of
  // `name`, or npos. REQUIRES: sortByName, nothing added after it.
  std::size_t lowerBound(std::string_view name) const;
  std::size_t find(std::string_view name) const;

 private:
  // Length (2 bytes, little-endian), kind, flags, note; then the name.
  static constexpr std::size_t kHeader = 4 + kNoteSize;
  static constexpr std::size_t kFirstBlock = 4096;
  static constexpr std::size_t kBlock = 65536;

  unsigned char* bytesOf(Ref ref) const { return blocks_[ref >> 16].get() + (ref & 0xFFFF); }

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t used_ = 0;      // bytes taken in the last block
  std::size_t capacity_ = 0;  // the last block's size
  std::vector<Ref> order_;
};

}  // namespace tw::scan
