// Identity of a file on its device, for telling whether two names name the
// same file.
#pragma once

#include <cstdint>

namespace tw {

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

}  // namespace tw
