#include "scan/folder_entries.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "scan/name_order.h"

namespace tw::scan {

FolderEntries::Ref FolderEntries::add(std::string_view name, EntryKind kind) {
  // Whole entries of four bytes, so that every note is aligned.
  const std::size_t size = (kHeader + name.size() + 3) & ~std::size_t{3};
  if (blocks_.empty() || used_ + size > capacity_) {
    // A small folder takes a small block; a large one blocks as large as a
    // place in a Ref can reach into.
    // Beyond what a Ref reaches (4 GiB of names): as a shortage of memory.
    if (blocks_.size() > 0xFFFF) throw std::bad_alloc();
    capacity_ = blocks_.empty() ? std::max(kFirstBlock, size) : kBlock;
    blocks_.push_back(std::make_unique<unsigned char[]>(capacity_));
    used_ = 0;
  }
  const Ref ref = static_cast<Ref>(((blocks_.size() - 1) << 16) | used_);
  unsigned char* entry = blocks_.back().get() + used_;
  entry[0] = static_cast<unsigned char>(name.size() & 0xFF);
  entry[1] = static_cast<unsigned char>(name.size() >> 8);
  entry[2] = static_cast<unsigned char>(kind);
  entry[3] = 0;
  std::memset(entry + 4, 0, kNoteSize);
  std::memcpy(entry + kHeader, name.data(), name.size());
  used_ += size;
  order_.push_back(ref);
  return ref;
}

void FolderEntries::sortByName() {
  sortNames(std::span<Ref>(order_), [this](Ref ref) { return name(ref); });
}

std::size_t FolderEntries::lowerBound(std::string_view key) const {
  const auto at = std::lower_bound(order_.begin(), order_.end(), key,
                                   [this](Ref ref, std::string_view wanted) { return name(ref) < wanted; });
  return static_cast<std::size_t>(at - order_.begin());
}

std::size_t FolderEntries::find(std::string_view key) const {
  const std::size_t place = lowerBound(key);
  return place < order_.size() && name(order_[place]) == key ? place : npos;
}

}  // namespace tw::scan
