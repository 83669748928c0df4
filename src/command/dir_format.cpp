#include "command/dir_format.h"

#include <algorithm>

#include "dos/dos_names.h"

namespace tw::command {
namespace {

// `text` right-aligned in `width` columns; a text that does not fit still
// gets one space in front, so that the fields stay apart.
std::string rightAligned(std::string_view text, std::size_t width) {
  const std::size_t pad = text.size() < width ? width - text.size() : 1;
  return std::string(pad, ' ').append(text);
}

std::string leftAligned(std::string_view text, std::size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

std::string twoDigits(int value) {
  const int v = ((value % 100) + 100) % 100;
  return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

}  // namespace

std::string groupThousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string result;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) result.push_back('.');
    result.push_back(digits[i]);
  }
  return result;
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

std::string dirLine(const DirLineFields& f) {
  const dos::NameParts alias = dos::splitAtLastDot(f.alias);
  std::string line = leftAligned(alias.base, 8) + ' ' + leftAligned(alias.extension, 3);
  if (f.isFolder) {
    line += "   <DIR>      ";
  } else {
    // A size of 14 characters (from 10 GB) fills columns 13-26 without a
    // gap; only a longer one pushes the rest of the line along.
    const std::string size = groupThousands(f.size);
    line += size.size() == 14 ? size : rightAligned(size, 14);
  }
  line += "  " + twoDigits(f.modified.tm_mday) + '.' + twoDigits(f.modified.tm_mon + 1) + '.' +
          twoDigits(f.modified.tm_year);
  line += ' ' + rightAligned(std::to_string(f.modified.tm_hour) + ':' + twoDigits(f.modified.tm_min), 6);
  line += ' ';
  line.append(f.longName);
  return line + "\r\n";
}

std::string dirTotals(std::uint64_t files, std::uint64_t bytes, std::uint64_t folders, std::uint64_t freeBytes) {
  return rightAligned(std::to_string(files), 10) + " Datei(en)" + rightAligned(groupThousands(bytes), 15) +
         " Bytes\r\n" + rightAligned(std::to_string(folders), 10) + " Verzeichnis(se)" +
         rightAligned(groupThousands(freeBytes), 13) + " Bytes frei\r\n";
}

}  // namespace tw::command
