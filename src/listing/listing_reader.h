// Sequential reader over the combined listing, as a stream of text lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder.h"

namespace tw {

// Reads the listing through a fixed buffer, so that memory grows with the
// longest line only, never with the size of the listing. The byte rules:
//   0x1A     the first one ends the input for good; nothing behind it is read
//   CR       ends the line and is not stored; an LF right behind it belongs
//            to the line end. A CR right behind a stored LF is stored.
//   LF       otherwise an ordinary character: a lone LF does not end a line
//   NUL      dropped (it is still a byte: a CR NUL LF ends the line at the
//            CR, and an LF NUL CR ends it at the CR)
//   others   stored unchanged
// The end of the input also ends a line.
//
// Every read of the file runs stepCheck first. Failures stop the run
// (failureStop, unit 0x0003): a read or close refused for a sharing
// conflict 70, for any other reason 75.
class ListingReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;
  static constexpr std::size_t kMaxLineLength = 32767;

  // REQUIRES: `file` is open for reading and positioned at its start.
  // A buffer size of 0 is taken as 1.
  explicit ListingReader(std::unique_ptr<OpenFile> file, std::size_t bufferSize = kDefaultBufferSize);
  ListingReader(ListingReader&&) = default;
  ListingReader& operator=(ListingReader&&) = default;

  // True when the input has ended: the next byte is 0x1A, or the file holds
  // no further byte, or an earlier read met either; stays true. Consumes
  // nothing. True after close() as well.
  bool atEnd();

  // The next line without its line end. Past the end: 62 "Eingabe nach
  // Dateiende". A line of more than 32767 characters: 5 "Unzulässiger
  // Funktionsaufruf" (raised before the 32768th is stored); no memory for
  // the line: 14 "Platz für Zeichenkette nicht ausreichend".
  std::string readLine();

  // Closes the file; a refused close stops the run like a refused read.
  // Closing twice does nothing.
  void close();

 private:
  static constexpr int kEnd = -1;

  int peekByte();  // the next byte, or kEnd; consumes nothing
  bool refill();
  void appendRun(std::string& line);
  void store(std::string& line, char byte);

  std::unique_ptr<OpenFile> file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
};

// Opens "typwacht.qua" in the current folder read-only. A refusal stops the
// run: path not found 76, a sharing conflict 70, access refused or a folder
// 75, anything else (no such file included) 53 "Datei nicht gefunden".
ListingReader openCombinedListing(Folder& folder);

}  // namespace tw
