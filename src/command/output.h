// What a command writes: collected while the command runs, then written
// with write(2) in one go to standard output, or nowhere (>nul); to a
// redirection file in pieces as it grows, so that a listing of a million
// entries is never held whole.
#pragma once

#include <string>
#include <string_view>

#include "core/file_error.h"
#include "dos/dos_view.h"

namespace tw::command {

class Output {
 public:
  // Writes to standard output until redirected to a file in `folder`, the
  // folder the command works on. The Output needs the folder until
  // finish() or abandon(), to remove a file it could not write whole, so
  // `folder` must outlive it: make the Output after the folder's view.
  explicit Output(const dos::DosView& folder) : folder_(&folder) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // From now on the text goes to `file`, named `name` in the folder.
  void redirectTo(dos::FileHandle file, std::string name) {
    file_ = std::move(file);
    fileName_ = std::move(name);
  }
  // From now on the text is thrown away.
  void discard() { discard_ = true; }

  void text(std::string_view piece) {
    if (discard_) return;
    buffer_.append(piece);
    if (file_ && buffer_.size() >= kPiece) writePiece();
  }
  // The text and CR LF.
  void line(std::string_view piece);

  // True when what is collected goes to a terminal: neither redirected nor
  // thrown away, and standard output is one. A terminal gets names in the
  // form it shows them (screen_text.h); a file or a pipe their bytes.
  bool toTerminal() const;

  // What is collected and not yet written.
  const std::string& collected() const { return buffer_; }
  // True once finish has written something to standard output.
  bool wroteToStandardOutput() const { return wrote_; }

  // Writes what was collected and closes a redirection file. Returns why
  // a redirection file could not take it all (the cut file is then
  // removed), else kNone; errors on standard output are ignored.
  FileError finish();

  // For a command that could not finish: forgets what was collected, and
  // removes a redirection file, which would hold a cut result. What is
  // collected next goes to standard output (or nowhere after discard()).
  void abandon();

 private:
  // What a redirection file is written in: large enough that the writes
  // cost nothing beside the text, small beside any listing worth it.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  // Writes what is collected to the redirection file; after the first
  // failure nothing more, and finish() removes the file.
  void writePiece();

  std::string buffer_;
  const dos::DosView* folder_;
  dos::FileHandle file_;
  std::string fileName_;
  FileError failed_ = FileError::kNone;  // the first write to the file that failed
  bool discard_ = false;
  bool wrote_ = false;
};

// Writes all bytes to `fd`, retrying short writes and EINTR; kNone on
// success.
FileError writeAll(int fd, std::string_view bytes);

// Writes all bytes into `file`, named `name` in `view`'s folder, and closes
// it. A file that could not take them all is removed again, so that no cut
// file (a listing short of its last lines, a join short of its last
// source) passes for a whole one. kNone on success.
FileError writeWholeOrRemove(const dos::DosView& view, dos::FileHandle file, const std::string& name,
                             std::string_view bytes);

// Closes `file`, named `name` in `view`'s folder, once everything meant for
// it has been written to it; `written` tells why that failed (kNone: it did
// not). A file not written whole, or whose close reports that the bytes did
// not all arrive, is removed again, as writeWholeOrRemove does. kNone on
// success, else the first error.
FileError closeWholeOrRemove(const dos::DosView& view, dos::FileHandle file, const std::string& name,
                             FileError written);

}  // namespace tw::command
