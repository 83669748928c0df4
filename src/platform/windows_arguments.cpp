/*
 * Splits the raw line in one pass from left to right, then gives a caller the two tests it needs
 * to expand wildcards itself. The caller takes an argument not marked as quoted, cuts it where
 * wildcardPartAt says and holds each name in the folder against the rest. No state is kept between
 * calls, and the file system is not touched.
 */
#include "platform/windows_arguments.h"

namespace tw {

std::vector<WindowsArgument> splitWindowsCommandLine(std::string_view line) {
  std::size_t at = 0;
  // The program's name: to the next quote when it begins with one, else to
  // the next blank; no backslash rule there.
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    // Text right behind the closing quote already belongs to the first argument: "a"b c gives b
    // and c.
    at = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  }
  const auto blank = [&](std::size_t i) { return line[i] == ' ' || line[i] == '\t'; };
  std::vector<WindowsArgument> arguments;
  WindowsArgument current;
  bool started = false;
  int quotes = 0;  // 1 within quotes
  std::size_t backslashes = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (blank(at) && quotes == 0) {
      if (started) arguments.push_back(std::move(current));
      current = WindowsArgument{};
      started = false;
      backslashes = 0;
      while (at < line.size() && blank(at)) ++at;
      continue;
    }
    // Set by a quote too, so that "" alone yields an empty argument.
    started = true;
    if (c == '\\') {
      current.text += c;
      ++backslashes;
      ++at;
      continue;
    }
    if (c != '"') {
      current.text += c;
      backslashes = 0;
      ++at;
      continue;
    }
    if (backslashes % 2 == 0) {
      // The backslashes were copied as they came, so half are taken back: four before a quote
      // leave two.
      current.text.erase(current.text.size() - backslashes / 2);
      ++quotes;
      current.quoted = true;
    } else {
      current.text.erase(current.text.size() - backslashes / 2 - 1);
      current.text += '"';
    }
    backslashes = 0;
    ++at;
    for (; at < line.size() && line[at] == '"'; ++at) {
      // The count goes on from the quote above: within quotes, "" counts 2 and 3, adds one quote
      // and ends the quoting.
      if (++quotes == 3) {
        current.text += '"';
        quotes = 0;
      }
    }
    if (quotes == 2) quotes = 0;
  }
  if (started) arguments.push_back(std::move(current));
  return arguments;
}

std::optional<std::size_t> wildcardPartAt(std::string_view argument) {
  std::size_t part = argument.find_last_of("\\/");
  part = part == std::string_view::npos ? 0 : part + 1;
  if (part == 0 && argument.size() >= 2 && argument[1] == ':') part = 2;
  if (argument.find_first_of("*?", part) == std::string_view::npos) return std::nullopt;
  // This leaves \\?\C:\*.jpg unexpanded as well, for the ? in its prefix.
  if (argument.substr(0, part).find_first_of("*?") != std::string_view::npos) return std::nullopt;
  return part;
}

bool matchesWildcards(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*") pattern = u"*";
  // The last * seen and where its match ended, to go back to when what
  // follows it fails.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::u16string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // The last * takes one unit more: *ab on aab fails at the second a, then matches from there.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so a pattern unit left over fails: a? does not match a.
  return p == pattern.size();
}

}  // namespace tw
