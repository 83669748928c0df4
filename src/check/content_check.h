// The content check of one listing entry at a time: the header probe that
// opens the picture by its short name and reads its first ten bytes, and the
// verdict that reports a mislabelled picture and has it renamed.
#pragma once

#include <memory>
#include <optional>

#include "check/header.h"
#include "core/failure.h"
#include "core/run_tally.h"
#include "listing/listing_entry.h"
#include "platform/folder.h"
#include "platform/platform.h"

namespace tw {

class ContentCheck {
 public:
  explicit ContentCheck(Platform& platform) : platform_(platform) {}
  ContentCheck(const ContentCheck&) = delete;
  ContentCheck& operator=(const ContentCheck&) = delete;
  // A picture still open when a stop unwinds the run is closed silently.
  ~ContentCheck() = default;

  // One listing entry from start to end: probeHeader, then, when a header
  // was read, classifyHeader and applyVerdict; closePicture last. No
  // picture is open afterwards.
  void checkEntry(const ListingEntry& entry, RunTally& tally);

  // What the last checkEntry may have changed: each is noted before the
  // step is tried, so that a step that failed counts too.
  struct Effects {
    bool folder = false;  // created, deleted, or had a command run
    bool names = false;   // created a file, which open() then finds by its exact name
  };
  const Effects& lastEffects() const { return effects_; }

  // An entry whose picture a look ahead has found as the probe would (its
  // name passed checkShortName, the file opened after `look.opens` tries
  // and had bytes), and whose header needs no report: counted, classified
  // and its report line built as checkEntry does, with the stepCheck of
  // each open the probe would have tried, but nothing opened.
  // REQUIRES: no picture open; carriesMessage is false for the look's type.
  void checkLooked(const ListingEntry& entry, const PictureLook& look, RunTally& tally);

  // Counts the entry in `total` first, then opens `shortName` for reading
  // and writing, else writing only, else reading only; a missing file is
  // created empty and opened again. An empty file is closed and deleted:
  // false, nothing else counted. So is a file under the short name that is
  // not the one the line names by its long name (isListedAs): it is not
  // opened at all. Otherwise the first ten bytes are read into header() and
  // the picture stays open: true.
  // Every refusal stops the run (FailureStop). A name that is empty (52),
  // holds a wildcard, a control character, one of " | + , : ; < = > [ ] or
  // a path separator / \, or begins with a dot that more characters follow
  // (64), is refused before anything is opened, so no listing line can name
  // a file outside the current folder.
  // REQUIRES: no picture open (closePicture after every entry).
  bool probeHeader(const ListingEntry& entry, RunTally& tally);

  // The header of the last picture probeHeader read.
  const HeaderBytes& header() const { return header_; }

  // Closes the picture if one is open; nothing otherwise. A refused close
  // stops the run.
  void closePicture();

  // Counts a mislabelled picture in fixedCount. When its report line
  // carries a message: prints the line, closes the picture and has the
  // interpreter run the rename command. A command over 124 characters stops
  // the run (the runner checks that first). A command whose first name would
  // take another file than the one probed (the listing shows only the last
  // word of a long name, and lower-casing can name a sibling that differs in
  // case) is not run; the line stays printed and counted.
  void applyVerdict(const ListingEntry& entry, DetectedType type, RunTally& tally);

 private:
  // False when `name` stands for another file than the listed one.
  bool openPicture(std::string_view name, std::string_view listedName);
  void readHeader();
  void closeOrStop(Place where);
  // Hands the probed file, held as `examined`, over for the rename command
  // whose first name is `source`, and tells whether the interpreter would
  // take it.
  bool renameTakesProbedFile(std::string_view source, std::string_view shortName, const os::Examined& examined);

  Platform& platform_;
  std::unique_ptr<OpenFile> picture_;
  std::optional<FileId> probedId_;
  HeaderBytes header_{};
  Effects effects_;
};

}  // namespace tw
