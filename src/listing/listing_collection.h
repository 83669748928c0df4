// The combined listing: the interpreter's DIR writes one partial listing per
// pattern, COPY joins them, and the partial listings are deleted again.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tw {

// The file the join writes and the listing reader reads.
inline constexpr std::string_view kCombinedListing = "typwacht.qua";

// The partial listings, named by the file they are written to. Two of the
// names do not match what they hold: "tw-gif.txt" holds the listing of
// *.jpg and "tw-jpg.txt" that of *.gif. The join takes them in the order
// gif, jpg, jpeg, so the combined listing holds .jpg, then .gif, then .jpeg.
inline constexpr std::string_view kPartialListingGif = "tw-gif.txt";
inline constexpr std::string_view kPartialListingJpeg = "tw-jpeg.txt";
inline constexpr std::string_view kPartialListingJpg = "tw-jpg.txt";

inline constexpr std::string_view kListJpgCommand = "dir *.jpg >tw-gif.txt";
inline constexpr std::string_view kListJpegCommand = "dir *.jpeg >tw-jpeg.txt";
inline constexpr std::string_view kListGifCommand = "dir *.gif >tw-jpg.txt";
inline constexpr std::string_view kJoinCommand = "copy tw-gif.txt + tw-jpg.txt + tw-jpeg.txt typwacht.qua >nul";

// Prints the progress line "Pruefen der jpg", ", jpeg", " und gif" (each
// before the command it names, the line left open) and " Dateien." with its
// line end; runs the three listing commands and the join; then deletes the
// partial listings in the order gif, jpg, jpeg. The commands' own results are
// not looked at: a partial listing that is missing stops the run at its
// deletion with "Datei nicht gefunden" (the earlier deletions stay done), a
// refused deletion with "Pfad-/Datei-Zugriffsfehler". A missing combined
// listing is left for the reader's open to find. A combined listing that
// the join left as it was before (the same file, unchanged since) stops the
// run with "Pfad-/Datei-Zugriffsfehler": it is not this run's listing.
void collectListing(Platform& platform);

}  // namespace tw
