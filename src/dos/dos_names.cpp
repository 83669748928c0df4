#include "dos/dos_names.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>
#include <unordered_map>

#include "core/ascii_case.h"

namespace tw::dos {

namespace {

// Every name of the folder is checked byte by byte, in each process, on
// every read: a table per byte costs one load where a search of the
// character list costs a call.
class ByteSet {
 public:
  constexpr ByteSet(std::string_view members, bool controls, bool high) {
    for (unsigned b = 0; b < 256; ++b) in_[b] = (controls && b < 0x20) || (high && b >= 0x80);
    for (const char c : members) in_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool operator()(char c) const { return in_[static_cast<unsigned char>(c)]; }

 private:
  bool in_[256]{};
};

constexpr ByteSet kAllowed83{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789`$%'-_@~!()^#&{}", false,
                             true};
// Bytes no VFAT name holds, and those no short name holds on top of them.
constexpr std::string_view kNotInLongNames = "\\/:*?\"<>|";
constexpr ByteSet kNotHoldable{kNotInLongNames, true, false};
constexpr ByteSet kNotInShortNames{"\\/:*?\"<>|+,;=[]", true, false};

bool isAllowed83Char(char c) { return kAllowed83(c); }

bool allAllowed83(std::string_view part) { return std::all_of(part.begin(), part.end(), isAllowed83Char); }

// The upper-cased name with spaces, leading dots and all dots but the last
// dropped and the characters 8.3 does not allow turned into '_'; split into
// base and the first three characters of the extension.
struct AliasStem {
  std::string base;
  std::string extension;
  bool hasExtension = false;
};

// The first byte of the name that counts: spaces and leading dots go.
std::size_t stemStart(std::string_view name) {
  std::size_t first = 0;
  while (first < name.size() && (name[first] == '.' || name[first] == ' ')) ++first;
  return first;
}

// The last dot that splits the name into base and extension; npos when none.
std::size_t stemDot(std::string_view name) {
  const std::size_t lastDot = name.rfind('.');
  return lastDot != std::string_view::npos && lastDot >= stemStart(name) ? lastDot : std::string_view::npos;
}

// No alias holds more than six characters of the base: the rest is never
// made, so that a long name costs no string of its own.
constexpr std::size_t kMostBase = 6;

AliasStem aliasStem(std::string_view name) {
  const std::size_t end = std::min(stemDot(name), name.size());
  AliasStem stem;
  for (std::size_t i = stemStart(name); i < end && stem.base.size() < kMostBase; ++i) {
    const char c = name[i];
    if (c != ' ' && c != '.') stem.base += isAllowed83Char(c) ? upperAscii(c) : '_';
  }
  stem.extension = aliasExtension(name);
  stem.hasExtension = !stem.extension.empty();
  return stem;
}

// How much of the base an alias with a number of `digits` digits keeps:
// six characters up to ~9, five from ~10 on, four from ~100, and so on.
std::size_t baseRoomFor(std::size_t digits) {
  const std::size_t number = digits + 1;  // with the '~'
  return std::min(kMostBase, number < 8 ? 8 - number : 0);
}

std::string aliasFromStem(const AliasStem& stem, unsigned n) {
  const std::string number = "~" + std::to_string(n);
  std::string alias = stem.base.substr(0, baseRoomFor(number.size() - 1)) + number;
  if (stem.hasExtension) alias += "." + stem.extension;
  return alias;
}

// `?` may also stand for nothing once the subject part is used up, as in
// DOS, where names are padded with blanks to their full width.
bool partMatches(std::string_view pattern, std::string_view subject) {
  std::size_t p = 0, s = 0;
  std::size_t starP = std::string_view::npos, starS = 0;
  while (s < subject.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || upperAscii(pattern[p]) == upperAscii(subject[s]))) {
      ++p;
      ++s;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starS = s;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '?')) ++p;
  return p == pattern.size();
}

// Aliases and alias stems by value, in one open-addressed table of
// power-of-two size: a folder of a million names gives a few hundred
// thousand generated aliases, and a node per alias in a table rehashed as it
// grows costs a cache miss per alias and more at every growth. Strings of up
// to 16 bytes (every generated alias, every stem) are packed into the key
// itself, padded with NUL bytes (no name holds one); a longer one, which
// only a volume's odd short name can be, and the empty one are kept apart.
template <typename Value>
class ShortStringMap {
 public:
  // Value of `key`, inserted as `fresh` when missing; the bool tells
  // whether it was inserted.
  std::pair<Value*, bool> tryEmplace(std::string_view key, Value fresh) {
    if (isKeptApart(key)) {
      auto [it, inserted] = longer_.try_emplace(std::string(key), fresh);
      return {&it->second, inserted};
    }
    if ((used_ + 1) * 4 > keys_.size() * 3) grow();
    const Key packed = pack(key);
    std::size_t at = slotOf(packed);
    for (; keys_[at] != Key{}; at = (at + 1) & (keys_.size() - 1))
      if (keys_[at] == packed) return {&values_[at], false};
    keys_[at] = packed;
    values_[at] = fresh;
    ++used_;
    return {&values_[at], true};
  }
  bool empty() const { return used_ == 0 && longer_.empty(); }
  bool contains(std::string_view key) const {
    if (isKeptApart(key)) return longer_.contains(std::string(key));
    if (keys_.empty()) return false;
    const Key packed = pack(key);
    for (std::size_t at = slotOf(packed); keys_[at] != Key{}; at = (at + 1) & (keys_.size() - 1))
      if (keys_[at] == packed) return true;
    return false;
  }

 private:
  static constexpr std::size_t kKeyBytes = 16;
  // The empty string would pack to the empty slot's key.
  static bool isKeptApart(std::string_view key) { return key.empty() || key.size() > kKeyBytes; }
  struct Key {
    std::uint64_t low = 0, high = 0;  // all zero: an empty slot (no key is empty)
    bool operator==(const Key&) const = default;
  };
  static Key pack(std::string_view s) {
    Key key;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const std::uint64_t byte = static_cast<unsigned char>(s[i]);
      if (i < 8) key.low |= byte << (8 * i);
      else key.high |= byte << (8 * (i - 8));
    }
    return key;
  }
  std::size_t slotOf(const Key& key) const {
    const std::uint64_t h = (key.low * 0x9E3779B97F4A7C15ULL) ^ (key.high * 0xC2B2AE3D27D4EB4FULL);
    return static_cast<std::size_t>(h ^ (h >> 32)) & (keys_.size() - 1);
  }
  // Keys and values apart, so that a set of keys alone takes a byte a
  // value; filled to three quarters at most.
  void grow() {
    const std::size_t size = std::max<std::size_t>(64, keys_.size() * 2);
    std::vector<Key> oldKeys = std::exchange(keys_, std::vector<Key>(size));
    std::vector<Value> oldValues = std::exchange(values_, std::vector<Value>(size));
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldKeys[i] == Key{}) continue;
      std::size_t at = slotOf(oldKeys[i]);
      while (keys_[at] != Key{}) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = oldKeys[i];
      values_[at] = oldValues[i];
    }
  }

  std::vector<Key> keys_;
  std::vector<Value> values_;
  std::size_t used_ = 0;
  std::unordered_map<std::string, Value> longer_;
};

}  // namespace

bool dirOrderLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(upperAscii(a[i]));
    const auto y = static_cast<unsigned char>(upperAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // std::string_view compares through char_traits<char>, which orders bytes
  // as unsigned char.
  return a < b;
}

bool isInvalidName(std::string_view name) {
  // Asked for every name the run touches, often more than once: two plain
  // searches, where find_first_of searches the pair once per byte.
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
         name.find('\\') != std::string_view::npos;
}

FileError lookupRefusal(std::string_view name) {
  // Every invalid name is one a volume cannot hold, so the common case
  // takes one check.
  if (isHoldableName(name)) return FileError::kNone;
  return isInvalidName(name) ? FileError::kInvalidName : FileError::kNotFound;
}

FileError newNameRefusal(std::string_view name) {
  return isHoldableName(name) ? FileError::kNone : FileError::kInvalidName;
}

bool mayBeShortName(std::string_view name) {
  const bool dotThenMore = name.size() > 1 && name.front() == '.';
  return !dotThenMore && std::none_of(name.begin(), name.end(), kNotInShortNames);
}

bool isHoldableName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), kNotHoldable);
}

NameParts splitAtLastDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, dot), name.substr(dot + 1), true};
}

bool isValid83(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !allAllowed83(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = name.substr(dot + 1);
  return !extension.empty() && extension.size() <= 3 && allAllowed83(extension);
}

std::string aliasExtension(std::string_view name) {
  std::string extension;
  const std::size_t dot = stemDot(name);
  if (dot == std::string_view::npos) return extension;
  for (std::size_t i = dot + 1; i < name.size() && extension.size() < 3; ++i)
    if (name[i] != ' ') extension += isAllowed83Char(name[i]) ? upperAscii(name[i]) : '_';
  return extension;
}

bool patternMayMatchExtension(std::string_view pattern, std::string_view extension) {
  const NameParts want = splitAtLastDot(pattern);
  return !want.hasDot || partMatches(want.extension, extension);
}

std::string generatedAlias(std::string_view name, unsigned n) { return aliasFromStem(aliasStem(name), n); }

std::optional<unsigned> aliasNumber(std::string_view alias) {
  const std::size_t tilde = alias.rfind('~', alias.find('.'));
  if (tilde == std::string_view::npos) return std::nullopt;
  unsigned n = 0;
  std::size_t digits = 0;
  for (std::size_t i = tilde + 1; i < alias.size() && alias[i] >= '0' && alias[i] <= '9' && digits < 9; ++i, ++digits)
    n = n * 10 + static_cast<unsigned>(alias[i] - '0');
  if (digits == 0 || n == 0) return std::nullopt;
  return n;
}

std::optional<unsigned> generatedNumber(std::string_view name, std::string_view alias) {
  const std::optional<unsigned> n = aliasNumber(alias);
  if (!n || generatedAlias(name, *n) != alias) return std::nullopt;
  return n;
}

bool isNameInCapitals(std::string_view alias, std::string_view name) {
  if (alias.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (alias[i] != upperAscii(name[i])) return false;
  return true;
}

void assignAliasesBy(std::size_t count, const std::function<std::string_view(std::size_t)>& nameAt,
                     const std::function<std::string_view(std::size_t)>& givenAt,
                     const std::function<void(std::size_t, std::string_view)>& set, const ReservedAlias& reserved) {
  const auto isReserved = [&](std::string_view alias) { return reserved && reserved(alias); };
  // Which names have their alias already: one bit each, so that a table
  // that holds its aliases elsewhere needs no second copy of them here.
  std::vector<bool> done(count);
  // Every alias a generated one could run into. A generated alias holds a
  // '~', so a plain one without it is left out: most names of a folder are
  // plain, and need no place in the set.
  ShortStringMap<unsigned char> taken;
  const auto take = [&](std::string_view alias) { return taken.tryEmplace(alias, 1).second; };
  // The aliases given are what the others must keep clear of; where
  // `reserved` holds them (the run's, which it fixed), they need no second
  // place here: a table of a million names given theirs would hold them all.
  bool givensTaken = false;
  if (givenAt) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view given = givenAt(i);
      if (given.empty()) continue;
      std::string alias = upperAscii(given);
      set(i, alias);
      if (!reserved) take(alias);
      done[i] = true;
      givensTaken = !reserved;
    }
  }
  // A plain alias is its name in capitals, and names equal ignoring case
  // stand together in DIR order: only the plain alias given last can be
  // the one a name would take again.
  std::string lastPlain;
  bool anyPlain = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (done[i]) continue;
    const std::string_view name = nameAt(i);
    if (!isValid83(name)) continue;
    std::string plain = upperAscii(name);
    if (anyPlain && plain == lastPlain) continue;
    const bool holdsTilde = plain.find('~') != std::string::npos;
    if ((givensTaken || holdsTilde) && taken.contains(plain)) continue;
    if (isReserved(plain)) continue;
    if (holdsTilde) take(plain);
    set(i, plain);
    done[i] = true;
    lastPlain = std::move(plain);
    anyPlain = true;
  }
  // Generated aliases need no place in `taken`. BASE~N.EXT tells its
  // number, and with it how much of the base it holds: the aliases whose
  // numbers have one length, that hold one piece of a base and one
  // extension form a group, and a generated alias can only meet the others
  // of its group. Numbers of a group below the one it would give next are
  // all taken (given in turn, or held by a plain alias or one reserved), so
  // the smallest free number of a name, tried from 1, is the smallest free
  // one of the first of its groups that still has one: one counter per
  // group gives it, and names whose bases part only after five characters
  // or fewer (URLAU~10 for both "urlaub ..." and "urlaux ...") walk no
  // number twice.
  struct Group {
    std::uint32_t next;  // the number to try next
    // In the group of the six-character base: the first length of numbers
    // whose group may have a free one (a full group stays full).
    std::uint8_t open;
  };
  ShortStringMap<Group> groups;
  constexpr std::size_t kMostDigits = 10;  // of a 32-bit number
  char keyBytes[1 + kMostBase + 4];
  const auto groupKey = [&](const AliasStem& stem, std::size_t digits) {
    std::size_t size = 0;
    keyBytes[size++] = static_cast<char>(digits);
    const std::size_t room = std::min(baseRoomFor(digits), stem.base.size());
    for (std::size_t b = 0; b < room; ++b) keyBytes[size++] = stem.base[b];
    if (stem.hasExtension) {
      keyBytes[size++] = '.';
      for (const char c : stem.extension) keyBytes[size++] = c;
    }
    return std::string_view(keyBytes, size);
  };
  const bool anyTaken = !taken.empty();
  std::string alias;
  for (std::size_t i = 0; i < count; ++i) {
    if (done[i]) continue;
    const AliasStem stem = aliasStem(nameAt(i));
    const std::size_t open = groups.tryEmplace(groupKey(stem, 1), Group{1, 1}).first->open;
    std::size_t digits = open;
    for (;; ++digits) {
      // A folder of more than four billion names is refused long before.
      if (digits > kMostDigits) throw std::length_error("no alias left");
      std::uint32_t from = 1;
      for (std::size_t d = 1; d < digits; ++d) from *= 10;
      const std::uint32_t to = digits < kMostDigits ? from * 10 : UINT32_MAX;
      Group& group = *groups.tryEmplace(groupKey(stem, digits), Group{from, 0}).first;
      for (; group.next < to; ++group.next) {
        alias = aliasFromStem(stem, group.next);
        if (!isReserved(alias) && !(anyTaken && taken.contains(alias))) break;
      }
      if (group.next < to) {
        ++group.next;
        break;
      }
    }
    // The groups may have moved since the first was found.
    if (digits != open) groups.tryEmplace(groupKey(stem, 1), Group{1, 1}).first->open = static_cast<std::uint8_t>(digits);
    set(i, alias);
  }
}

std::vector<std::string> assignAliases(const std::vector<std::string_view>& namesInDirOrder,
                                       const std::vector<std::string_view>& given, const ReservedAlias& reserved) {
  std::vector<std::string> aliases(namesInDirOrder.size());
  const auto givenAt = [&](std::size_t i) { return i < given.size() ? given[i] : std::string_view(); };
  assignAliasesBy(
      namesInDirOrder.size(), [&](std::size_t i) { return namesInDirOrder[i]; },
      given.empty() ? std::function<std::string_view(std::size_t)>() : givenAt,
      [&](std::size_t i, std::string_view alias) { aliases[i] = std::string(alias); }, reserved);
  return aliases;
}

bool patternFits83(std::string_view pattern) {
  const std::size_t dot = pattern.find('.');
  if (dot == std::string_view::npos) return pattern.size() <= 8;
  if (pattern.find('.', dot + 1) != std::string_view::npos) return false;
  return dot <= 8 && pattern.size() - dot - 1 <= 3;
}

bool wildcardMatches(std::string_view pattern, std::string_view name) {
  const NameParts want = splitAtLastDot(pattern);
  const NameParts have = splitAtLastDot(name);
  if (!partMatches(want.base, have.base)) return false;
  return !want.hasDot || partMatches(want.extension, have.extension);
}

}  // namespace tw::dos
