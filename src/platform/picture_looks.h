// Looks ahead at pictures on other threads, which act on nothing: what a
// folder may offer beside its operations (Folder::looks), so that the run
// can read a long listing's pictures ahead of its loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// What a look at a picture found: its first ten bytes (zero past its end),
// its length, and how many opens it took (1 to 3: read-write, else writing
// only, else reading only, as the probe of the run tries them).
struct PictureLook {
  std::array<char, 10> head{};
  std::uint64_t length = 0;
  unsigned opens = 0;
};

class PictureLooks {
 public:
  virtual ~PictureLooks() = default;

  // On the thread that uses the folder: the name on disk a look at
  // `shortName` takes, as the folder's open with `listedName` would resolve
  // it now; it stays so until the folder's next createEmpty. nullopt where
  // no look can be taken (an invalid name, a folder that cannot be used, a
  // name that stands for another file than the listed one); the run then
  // probes by the folder's open alone. No stepCheck. Throws std::bad_alloc
  // when memory runs out.
  virtual std::optional<std::string> target(std::string_view shortName, std::string_view listedName) = 0;

  // On any thread, also while the folder is used: opens `target` (never
  // through a link) as the probe does, read-write, else writing only, else
  // reading only on the refusals that let a more modest mode get past, reads
  // its first ten bytes and closes it. A value only when all of it went well
  // and the file is a regular one of at least one byte; nullopt for
  // anything else. Changes nothing, no stepCheck, never throws.
  virtual std::optional<PictureLook> look(const std::string& target) const noexcept = 0;
};

}  // namespace tw
