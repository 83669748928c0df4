#include "listing/listing_collection.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "core/positions.h"
#include "listing/stopping_steps.h"

namespace tw {

namespace {

// The combined listing as it stands: which file, and when it last changed.
struct JoinStamp {
  FileId id;
  std::int64_t changed = 0;
  bool operator==(const JoinStamp&) const = default;
};

// nullopt when there is none, or when the system cannot tell.
std::optional<JoinStamp> stampOfJoin(Folder& folder) {
  Result<std::unique_ptr<OpenFile>> opened = folder.open(kCombinedListing, OpenMode::kReadOnly);
  if (!opened.ok() || !opened.value) return std::nullopt;
  const std::optional<std::int64_t> changed = opened.value->changed();
  const FileId id = opened.value->id();
  opened.value->close();
  if (!changed) return std::nullopt;
  return JoinStamp{id, *changed};
}

}  // namespace

void collectListing(Platform& platform) {
  Console& console = platform.console;
  CommandRunner& commands = platform.commands;

  console.print("Pruefen der jpg");
  runCommandOrStop(commands, kListJpgCommand);
  console.print(", jpeg");
  runCommandOrStop(commands, kListJpegCommand);
  console.print(" und gif");
  runCommandOrStop(commands, kListGifCommand);
  // The join's refusals are hidden by >nul: a file it could not write (a
  // read-only or planted typwacht.qua) would be read as this run's listing,
  // a planted line could have an empty file deleted, and the pictures would
  // go unchecked. Only a join this COPY wrote is read: the file under the
  // name must be another one, or have changed, since before the command.
  const std::optional<JoinStamp> before = stampOfJoin(platform.folder);
  runCommandOrStop(commands, kJoinCommand);
  if (before && stampOfJoin(platform.folder) == before)
    failureStop(FailureCode::kPathFileAccessError, placeOf(Position::kJoinNotWritten));

  deleteOrStop(platform.folder, kPartialListingGif, placeOf(Position::kPartialGifDeleteRefused));
  deleteOrStop(platform.folder, kPartialListingJpg, placeOf(Position::kPartialJpgDeleteRefused));
  deleteOrStop(platform.folder, kPartialListingJpeg, placeOf(Position::kPartialJpegDeleteRefused));

  console.printLine(" Dateien.");
}

}  // namespace tw
