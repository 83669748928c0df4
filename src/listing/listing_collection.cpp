#include "listing/listing_collection.h"

#include "core/positions.h"
#include "listing/stopping_steps.h"

namespace tw {

void collectListing(Platform& platform) {
  Console& console = platform.console;
  CommandRunner& commands = platform.commands;

  console.print("Pruefen der jpg");
  runCommandOrStop(commands, kListJpgCommand);
  console.print(", jpeg");
  runCommandOrStop(commands, kListJpegCommand);
  console.print(" und gif");
  runCommandOrStop(commands, kListGifCommand);
  runCommandOrStop(commands, kJoinCommand);

  deleteOrStop(platform.folder, kPartialListingGif, placeOf(Position::kPartialGifDeleteRefused));
  deleteOrStop(platform.folder, kPartialListingJpg, placeOf(Position::kPartialJpgDeleteRefused));
  deleteOrStop(platform.folder, kPartialListingJpeg, placeOf(Position::kPartialJpegDeleteRefused));

  console.printLine(" Dateien.");
}

}  // namespace tw
