// What a command writes: collected while the command runs, then written
// with write(2) in one go to standard output, or nowhere (>nul); to a
// redirection file in pieces as it grows, so that a listing of a million
// entries is never held whole. A redirection file is written aside and put
// in place when whole (dos::AsideFile).
#pragma once

#include <string>
#include <string_view>

#include "os/file_error.h"
#include "dos/dos_view.h"

namespace tw::command {

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // From now on the text goes to `file`, which is put in place under its
  // name once the command has written it whole (finish()).
  void redirectTo(dos::AsideFile file) { file_ = std::move(file); }
  // From now on the text is thrown away.
  void discard() { discard_ = true; }

  // The file the text goes to while it is written, if redirected.
  const dos::AsideFile* redirection() const { return file_ ? &file_ : nullptr; }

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

  // Writes what was collected, and puts a redirection file in place.
  // Returns why a redirection file could not take it all or be put in
  // place (its work file is then removed, and the name is left as it
  // was), else kNone; errors on standard output are ignored.
  FileError finish();

  // For a command that could not finish: forgets what was collected, and
  // removes the work file of a redirection, which would hold a cut result;
  // the name is left as it was. What is collected next goes to standard
  // output (or nowhere after discard()).
  void abandon();

 private:
  // What a redirection file is written in: large enough that the writes
  // cost nothing beside the text, small beside any listing worth it.
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  // Writes what is collected to the redirection file; after the first
  // failure nothing more, and finish() removes the file.
  void writePiece();

  std::string buffer_;
  dos::AsideFile file_;
  FileError failed_ = FileError::kNone;  // the first write to the file that failed
  bool discard_ = false;
  bool wrote_ = false;
};

}  // namespace tw::command
