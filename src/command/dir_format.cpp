#include "command/dir_format.h"

#include <algorithm>
#include <charconv>

#include "dos/dos_names.h"
#include "platform/screen_text.h"

namespace tw::command {
namespace {

// `text` right-aligned in `width` columns; a text that does not fit still
// gets one space in front, so that the fields stay apart.
void appendRightAligned(std::string& out, std::string_view text, std::size_t width) {
  out.append(text.size() < width ? width - text.size() : 1, ' ').append(text);
}

void appendLeftAligned(std::string& out, std::string_view text, std::size_t width, DirColumns columns) {
  out.append(text);
  const std::size_t length = columns == DirColumns::kBytes ? text.size() : screenLength(text);
  if (length < width) out.append(width - length, ' ');
}

void appendTwoDigits(std::string& out, int value) {
  const int v = ((value % 100) + 100) % 100;
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Room for the longest grouped number, "18.446.744.073.709.551.615".
constexpr std::size_t kGroupedRoom = 26;

// `value` grouped by thousands, written into the end of `room`. A listing
// writes one per entry, so it is built in place rather than as a string.
std::string_view grouped(std::uint64_t value, char (&room)[kGroupedRoom]) {
  char* const end = room + kGroupedRoom;
  char* start = end;
  for (int inGroup = 0;; ++inGroup) {
    if (inGroup == 3) {
      *--start = '.';
      inGroup = 0;
    }
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
    if (value == 0) return {start, static_cast<std::size_t>(end - start)};
  }
}

}  // namespace

std::string groupThousands(std::uint64_t value) {
  char room[kGroupedRoom];
  return std::string(grouped(value, room));
}

std::string dirHeader(std::string_view folder) {
  // A Windows path brings its drive; a POSIX path is shown on drive C:.
  std::string drive = "C:";
  if (folder.size() >= 2 && folder[1] == ':') {
    drive = std::string(folder.substr(0, 2));
    folder.remove_prefix(2);
  }
  std::string path(folder);
  std::replace(path.begin(), path.end(), '/', '\\');
  // A folder's name is outside input: a line end in it would add lines to
  // the listing that the program then takes for entries, and a 0x1A would
  // end the listing there.
  std::replace_if(
      path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '_');
  return "\r\n Datenträger in Laufwerk " + drive + " hat keine Bezeichnung\r\n Verzeichnis von " + drive + path +
         "\r\n\r\n";
}

void appendDirLine(std::string& out, const DirLineFields& f, DirColumns columns) {
  const dos::NameParts alias = dos::splitAtLastDot(f.alias);
  appendLeftAligned(out, alias.base, 8, columns);
  out.push_back(' ');
  appendLeftAligned(out, alias.extension, 3, columns);
  if (f.isFolder) {
    out.append("   <DIR>      ");
  } else {
    char room[kGroupedRoom];
    // A size of 14 characters (from 10 GB) fills columns 13-26 without a
    // gap; only a longer one pushes the rest of the line along.
    const std::string_view size = grouped(f.size, room);
    if (size.size() == 14) {
      out.append(size);
    } else {
      appendRightAligned(out, size, 14);
    }
  }
  out.append("  ");
  appendTwoDigits(out, f.modified.tm_mday);
  out.push_back('.');
  appendTwoDigits(out, f.modified.tm_mon + 1);
  out.push_back('.');
  appendTwoDigits(out, f.modified.tm_year);
  out.push_back(' ');
  // The hour as plain digits, then ":MM", right-aligned in 6 columns.
  char hour[12];  // any int
  const std::string_view hourText(hour, std::to_chars(hour, hour + sizeof hour, f.modified.tm_hour).ptr - hour);
  const std::size_t width = hourText.size() + 3;
  out.append(width < 6 ? 6 - width : 1, ' ').append(hourText).push_back(':');
  appendTwoDigits(out, f.modified.tm_min);
  out.push_back(' ');
  out.append(f.longName).append("\r\n");
}

std::string dirLine(const DirLineFields& fields, DirColumns columns) {
  std::string line;
  appendDirLine(line, fields, columns);
  return line;
}

std::string dirTotals(std::uint64_t files, std::uint64_t bytes, std::uint64_t folders, std::uint64_t freeBytes) {
  std::string totals;
  appendRightAligned(totals, std::to_string(files), 10);
  totals.append(" Datei(en)");
  appendRightAligned(totals, groupThousands(bytes), 15);
  totals.append(" Bytes\r\n");
  appendRightAligned(totals, std::to_string(folders), 10);
  totals.append(" Verzeichnis(se)");
  appendRightAligned(totals, groupThousands(freeBytes), 13);
  totals.append(" Bytes frei\r\n");
  return totals;
}

}  // namespace tw::command
