#include "dos/kept_names.h"

#include <algorithm>

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::dos {

namespace {

// A name whose coming or going changes no other entry's alias: a valid 8.3
// name takes its own upper-case form, which holds no '~' and so is never a
// generated alias, and which only a name equal to it ignoring case could
// want too (the caller rules such a twin out).
bool changesNoOtherAlias(std::string_view name) {
  return isValid83(name) && name.find('~') == std::string_view::npos;
}

}  // namespace

bool KeptNames::isGone(std::size_t k) const { return std::find(gone_.begin(), gone_.end(), k) != gone_.end(); }

const std::string* KeptNames::added(std::string_view name, bool ignoringCase) const {
  for (const std::string& one : added_)
    if (ignoringCase ? equalsIgnoringCase(one, name) : one == name) return &one;
  return nullptr;
}

bool KeptNames::update(std::string_view name, bool present) {
  // What no volume can hold is never seen, whatever is there.
  if (!isHoldableName(name)) return true;
  const std::size_t k = table_.find(name);
  const bool inTable = k != NameTable::npos && table_.name(k) == name;
  const bool gone = inTable && isGone(k);
  const std::string* const addedAs = added(name, false);
  if (present == ((inTable && !gone) || addedAs != nullptr)) return true;
  if (!changesNoOtherAlias(name)) return false;
  if (present) {
    // Back under a name the table holds: it had no twin when it went.
    if (gone) {
      gone_.erase(std::find(gone_.begin(), gone_.end(), k));
      return true;
    }
    // Another entry the name would mean (one equal to it ignoring case, or
    // an alias the volume gave), or an added twin.
    if (k != NameTable::npos || added(name, true) != nullptr) return false;
    added_.emplace_back(name);
    return true;
  }
  if (addedAs != nullptr) {
    added_.erase(added_.begin() + (addedAs - added_.data()));
    return true;
  }
  // Names equal ignoring case stand together in DIR order, so a twin in the
  // table is a neighbour; one that gave this name another alias than its
  // own is ruled out by the alias.
  if (table_.alias(k) != upperAscii(name)) return false;
  if (k > 0 && equalsIgnoringCase(table_.name(k - 1), name)) return false;
  if (k + 1 < table_.size() && equalsIgnoringCase(table_.name(k + 1), name)) return false;
  if (added(name, true) != nullptr) return false;
  gone_.push_back(k);
  return true;
}

std::optional<std::string_view> KeptNames::find(std::string_view name) const {
  const std::size_t k = table_.find(name);
  // An entry gone had no twin: nothing else in the table means the name.
  if (k != NameTable::npos && (gone_.empty() || !isGone(k))) return table_.name(k);
  if (added_.empty() || isInvalidName(name)) return std::nullopt;
  // An added entry's alias is its name in capitals, and it has no twin.
  if (const std::string* exact = added(name, false)) return *exact;
  if (const std::string* same = added(name, true)) return *same;
  return std::nullopt;
}

}  // namespace tw::dos
