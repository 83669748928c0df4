// The text of a DIR listing in the Windows 95/98 column layout, with German
// date and time. Every line ends in CR LF.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tw::command {

// 1234567 -> "1.234.567".
std::string groupThousands(std::uint64_t value);

// The lines before the entries: an empty line, the volume line, the folder
// line ("C:" and `folder` with '/' written as '\' and every byte below 0x20
// as '_') and an empty line.
std::string dirHeader(std::string_view folder);

struct DirLineFields {
  std::string_view alias;     // the 8.3 alias, e.g. "BEACHD~1.GIF"
  std::string_view longName;  // shown whole from column 45
  bool isFolder = false;
  std::uint64_t size = 0;  // for files
  std::tm modified{};      // local time
};

// What the alias columns are counted in. A listing that goes to a file or
// a pipe is read by programs, the run among them: its columns are bytes,
// as DOS wrote them. At a terminal they are characters, so that an alias
// with a UTF-8 character in it (STRAßE.JPG) keeps the columns after it
// where the others have them.
enum class DirColumns { kBytes, kCharacters };

// One entry line: alias base in columns 1-8, its extension in 10-12, the
// size right-aligned in 13-26 or "<DIR>" in 16-20, the date DD.MM.YY in
// 29-36, the time H:MM right-aligned in 38-43, the long name from 45. A
// part of the alias longer than its column is written whole and pushes the
// rest along: it is the name a command needs.
std::string dirLine(const DirLineFields& fields, DirColumns columns = DirColumns::kBytes);
// The same line appended to `out`: a listing writes one per entry into one
// buffer.
void appendDirLine(std::string& out, const DirLineFields& fields, DirColumns columns = DirColumns::kBytes);

// The two totals lines: files and their bytes, folders and the free bytes.
std::string dirTotals(std::uint64_t files, std::uint64_t bytes, std::uint64_t folders, std::uint64_t freeBytes);

}  // namespace tw::command
