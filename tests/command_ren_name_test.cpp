/*
 * Table test of how REN builds a new name from the old name and a pattern, matching base and
 * extension separately.
 */
#include "command/ren_name.h"

#include <gtest/gtest.h>

namespace tw::command {
namespace {

TEST(RenNewName, WildcardsTakeCharactersOfTheOldName) {
  static const struct {
    const char* oldName;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"notiz.gif", "notiz.???", "notiz.gif"},
      {"urlaub.jpg", "urlaub.gif", "urlaub.gif"},
      {"a.txt", "*.bak", "a.bak"},
      {"bericht.txt", "*.*", "bericht.txt"},
      {"abc.txt", "?x*.doc", "axc.doc"},
      {"ab.gi", "????.???", "ab.gi"},
      {"beach day.jpeg", "*.gif", "beach day.gif"},
      {"a.b.c", "*.x", "a.b.x"},
      {"abc", "abc.???", "abc"},
      {"a.txt", "*", "a"},
      {"a.txt", "b", "b"},
      {"Notiz.GIF", "*.jpg", "Notiz.jpg"},
      {"x.gif", "y*z.g*q", "y.gif"},
      {"notiz.jpeg", "notiz.???", "notiz.jpeg"},
      {"notiz.jpeg", "notiz.????", "notiz.jpeg"},
      {"notiz.jpeg", "notiz.??", "notiz.jp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(newNameFor(c.oldName, c.pattern), c.expected) << c.oldName << " -> " << c.pattern;
}

}  // namespace
}  // namespace tw::command
