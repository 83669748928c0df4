// How the system writes paths and text for people: which bytes separate
// the parts of a path, where a path names a drive, and the line end a
// person's text ends its lines with. The rules of both systems are here
// for every build, so that each can be tested anywhere; kSystemPaths is
// the one the program reads its operands by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::os {

struct PathRules {
  std::string_view separators;  // every byte that ends a part of a path
  char separator;               // the one the program puts between two parts
  // "C:" before a path names a drive: "C:x.jpg" is x.jpg in the current
  // folder of drive C, "C:\x.jpg" x.jpg in its root.
  bool drives;
};

inline constexpr PathRules kPosixPaths{"/", '/', false};
inline constexpr PathRules kWin32Paths{"/\\", '\\', true};

// How a name or a word is quoted for people to paste back: for the POSIX
// shells ($'...' and '...'), or for PowerShell and cmd.exe ("...").
enum class Quoting { kPosixShell, kPowerShell };

#ifdef _WIN32
inline constexpr PathRules kSystemPaths = kWin32Paths;
inline constexpr Quoting kSystemQuoting = Quoting::kPowerShell;
// The line end of text for people: a report, a message on standard error.
inline constexpr std::string_view kTextLineEnd = "\r\n";
#else
inline constexpr PathRules kSystemPaths = kPosixPaths;
inline constexpr Quoting kSystemQuoting = Quoting::kPosixShell;
inline constexpr std::string_view kTextLineEnd = "\n";
#endif

// A path to a file, split as the system reads it: the folder to open, and
// where the file's name starts in the path (all before it is the folder as
// the path wrote it, separator included, and is kept in front of the name
// in what is shown).
struct PathSplit {
  std::string folder;      // "." for a name alone
  std::size_t nameAt = 0;  // the name is path.substr(nameAt)
};
// "a/b/x.jpg" -> {"a/b", 4}; "/x.jpg" -> {"/", 1}; "x.jpg" -> {".", 0}; on
// Windows also "C:x.jpg" -> {"C:", 2} and "C:\x.jpg" -> {"C:\", 3}.
PathSplit splitPath(std::string_view path, const PathRules& rules = kSystemPaths);

// What stands before the name of an entry of the folder `folder` in its
// path: the folder and a separator, unless it ends in one already or is a
// drive alone ("C:", whose entries are "C:x.jpg").
std::string entryPrefix(std::string_view folder, const PathRules& rules = kSystemPaths);

}  // namespace tw::os
