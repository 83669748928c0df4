#include "listing/listing_collection.h"

#include "platform/file_steps.h"

namespace tw {

void collectListing(Platform& platform) {
  Console& console = platform.console;
  CommandRunner& commands = platform.commands;

  console.print("Pruefen der jpg");
  commands.run(kListJpgCommand);
  console.print(", jpeg");
  commands.run(kListJpegCommand);
  console.print(" und gif");
  commands.run(kListGifCommand);
  commands.run(kJoinCommand);

  deleteOrStop(platform.folder, kPartialListingGif, Place{0x0002, 0x0001});
  deleteOrStop(platform.folder, kPartialListingJpg, Place{0x0002, 0x0002});
  deleteOrStop(platform.folder, kPartialListingJpeg, Place{0x0002, 0x0003});

  console.printLine(" Dateien.");
}

}  // namespace tw
