#include "dos/dos_names.h"

#include "core/ascii_case.h"
#include "dos/dos_view.h"
#include "dos/kept_names.h"
#include "dos/run_aliases.h"
#include "fake_run_aliases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw::dos {
namespace {

std::vector<std::string> aliasesOf(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return dirOrderLess(a, b); });
  const std::vector<std::string_view> views(names.begin(), names.end());
  return assignAliases(views);
}

TEST(DosNamesTest, AliasOfASingleName) {
  static const struct {
    const char* name;
    const char* alias;
  } cases[] = {
      {"Boss's birthday card.txt", "BOSS'S~1.TXT"},
      {"1994 Financial Projections.doc", "1994FI~1.DOC"},
      {"New video.avi", "NEWVID~1.AVI"},
      {".abc", "ABC~1"},
      {"hot+cold", "HOT_CO~1"},
      {"ThisIsALong.File.Name", "THISIS~1.NAM"},
      {"urlaub.jpg", "URLAUB.JPG"},
      {"beach day.gif", "BEACHD~1.GIF"},
      {".gif", "GIF~1"},
      // Leading spaces go as leading dots do, mixed or not: the dot that
      // splits off the extension comes after them.
      {" lead.jpg", "LEAD~1.JPG"},
      {" .jpg", "JPG~1"},
      {"  ..gif", "GIF~1"},
      {". .gif", "GIF~1"},
      {" . x.jpeg", "X~1.JPE"},
      {"photo.jpeg", "PHOTO~1.JPE"},
      {"a,b;c=d[e]f.txt", "A_B_C_~1.TXT"},
      {"notiz.", "NOTIZ~1"},
      {"$ok~(1).{x}", "$OK~(1).{X}"},
      {"\xc3\xbc"
       "bung.jpg",
       "\xc3\xbc"
       "BUNG.JPG"},
      {"lower", "LOWER"},
      {"ninechars", "NINECH~1"},
  };
  for (const auto& c : cases) EXPECT_EQ(aliasesOf({c.name}), std::vector<std::string>{c.alias}) << c.name;
}

TEST(DosNamesTest, AliasesOfAFolder) {
  static const struct {
    const char* what;
    std::vector<std::string> names;    // any order
    std::vector<std::string> aliases;  // in DIR order of the names
  } cases[] = {
      {"case twins: the first in byte order keeps the plain alias", {"a.txt", "A.TXT"}, {"A.TXT", "A~1.TXT"}},
      {"twins of a generated alias count on", {"foo bar.txt", "Foo Bar.txt"}, {"FOOBAR~1.TXT", "FOOBAR~2.TXT"}},
      {"plain aliases are reserved before generated ones",
       {"foo bar.txt", "FOOBAR~1.TXT"},
       {"FOOBAR~2.TXT", "FOOBAR~1.TXT"}},
      {"the extension keeps the numbers apart", {"long name.gif", "long name.jpg"}, {"LONGNA~1.GIF", "LONGNA~1.JPG"}},
      {"from ~10 on the base has five characters",
       {"long name 01.txt", "long name 02.txt", "long name 03.txt", "long name 04.txt", "long name 05.txt",
        "long name 06.txt", "long name 07.txt", "long name 08.txt", "long name 09.txt", "long name 10.txt"},
       {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT", "LONGNA~6.TXT", "LONGNA~7.TXT",
        "LONGNA~8.TXT", "LONGNA~9.TXT", "LONGN~10.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(aliasesOf(c.names), c.aliases) << c.what;
}

TEST(DosNamesTest, GeneratedAliasShortensTheBaseAsTheNumberGrows) {
  static const struct {
    unsigned n;
    const char* alias;
  } cases[] = {
      {1, "ABCDEF~1.TXT"},   {9, "ABCDEF~9.TXT"},    {10, "ABCDE~10.TXT"},     {99, "ABCDE~99.TXT"},
      {100, "ABCD~100.TXT"}, {1000, "ABC~1000.TXT"}, {100000, "A~100000.TXT"}, {1000000, "~1000000.TXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(generatedAlias("abcdefgh ij.txt", c.n), c.alias) << c.n;
}

// 100,000 names that share their first six characters get the numbers 1 to
// 100,000 in DIR order; walking the numbers again for each name would not
// finish in any reasonable time.
TEST(DosNamesTest, ManyNamesWithOneBaseGetConsecutiveNumbers) {
  constexpr unsigned kCount = 100000;
  std::vector<std::string> names;
  names.reserve(kCount);
  for (unsigned i = 0; i < kCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "abcdefgh %06u.jpg", i);
    names.emplace_back(name);
  }
  const std::vector<std::string_view> views(names.begin(), names.end());
  const std::vector<std::string> aliases = assignAliases(views);
  ASSERT_EQ(aliases.size(), kCount);
  for (unsigned i = 0; i < kCount; ++i) ASSERT_EQ(aliases[i], generatedAlias(names[i], i + 1)) << names[i];
  EXPECT_EQ(aliases.back(), "A~100000.JPG");
}

// Windows keeps short names on disk: an alias the volume gave is kept and
// reserved before any other, so a plain name or a generated alias never
// takes it; names the volume gave none are treated as before.
TEST(DosNamesTest, AliasesTheVolumeGaveAreKeptAndReservedFirst) {
  const std::vector<std::string_view> names = {"beach day.gif", "beachd~1.gif", "beachy head.gif", "foto.jpg",
                                               "urlaub.jpg"};
  const std::vector<std::string_view> given = {"BEAC~5ZB.GIF", "", "", "beachd~1.gif", ""};
  EXPECT_EQ(assignAliases(names, given),
            (std::vector<std::string>{"BEAC~5ZB.GIF", "BEACHD~2.GIF", "BEACHY~1.GIF", "BEACHD~1.GIF", "URLAUB.JPG"}));
  // Without given aliases, or with none given, every alias is generated.
  EXPECT_EQ(assignAliases(names, {}), assignAliases(names));
  EXPECT_EQ(assignAliases(names, std::vector<std::string_view>(names.size())), assignAliases(names));
}

// The rule in its plainest form: every alias taken goes into one set, and a
// generated alias tries the numbers from 1 each time. Folders of names that
// run into each other every way (case twins, plain names holding '~',
// numbers past 9 that shorten the base, aliases the volume gave) must get
// the same aliases from the fast assignment.
std::vector<std::string> aliasesByTheRule(const std::vector<std::string_view>& names,
                                          const std::vector<std::string_view>& given,
                                          const std::set<std::string>& reserved = {}) {
  std::vector<std::string> aliases(names.size());
  std::unordered_set<std::string> taken(reserved.begin(), reserved.end());
  for (std::size_t i = 0; i < given.size(); ++i)
    if (!given[i].empty()) taken.insert(aliases[i] = upperAscii(given[i]));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (aliases[i].empty() && isValid83(names[i]) && taken.insert(upperAscii(names[i])).second)
      aliases[i] = upperAscii(names[i]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!aliases[i].empty()) continue;
    unsigned n = 1;
    while (!taken.insert(generatedAlias(names[i], n)).second) ++n;
    aliases[i] = generatedAlias(names[i], n);
  }
  return aliases;
}

// A folder of names that run into each other every way, in DIR order.
std::vector<std::string> collidingFolder(std::mt19937& random) {
  static const char* const kParts[] = {"a",     "A",     "ab~1",  "AB~1",  "ab",     "abcdef", "ABCDEF",  "abcdefg",
                                       "abcde", "ab cd", "abcd~", "x.y.z", " lead ", ".dot",   "abcdx~1", "abcde~1",
                                       // Long names alike in their first eight or sixteen bytes, some only
                                       // in letter case beyond them.
                                       "abcdefghijklmnop", "ABCDEFGHijklmnop", "abcdefghIJKLMNOPq", "abcdefghijklmnopQ",
                                       "ABCDEFGHIJKLMNOP_"};
  static const char* const kExtensions[] = {"", ".jpg", ".JPG", ".jpeg", ".Jp", ".j~1", ".gif", ". jp g", ".jpg."};
  std::set<std::string> distinct;
  const std::size_t size = 1 + random() % 60;
  while (distinct.size() < size) {
    std::string name = kParts[random() % std::size(kParts)];
    if (random() % 3 == 0) name += std::to_string(random() % 12);
    name += kExtensions[random() % std::size(kExtensions)];
    if (isHoldableName(name)) distinct.insert(name);
  }
  std::vector<std::string> names(distinct.begin(), distinct.end());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return dirOrderLess(a, b); });
  return names;
}

TEST(DosNamesTest, AliasesFollowTheRuleInFoldersThatCollideEveryWay) {
  std::mt19937 random(20261223);
  for (int folder = 0; folder < 300; ++folder) {
    const std::vector<std::string> names = collidingFolder(random);
    const std::vector<std::string_view> views(names.begin(), names.end());
    // Every fourth folder has a few short names the volume gave.
    std::vector<std::string_view> given;
    if (folder % 4 == 0) {
      given.resize(views.size());
      for (std::size_t i = 0; i < given.size(); i += 1 + random() % 5)
        given[i] = i % 2 == 0 ? std::string_view("AB~1.JPG") : std::string_view("A.JPG");
      // The volume never gives one short name twice.
      std::set<std::string_view> seen;
      for (std::string_view& g : given)
        if (!g.empty() && !seen.insert(g).second) g = {};
    }
    const std::vector<std::string> aliases = assignAliases(views, given);
    ASSERT_EQ(aliases, aliasesByTheRule(views, given)) << "folder " << folder;
    std::vector<std::string> upper;
    for (const std::string& name : names) upper.push_back(upperAscii(name));
    ASSERT_EQ(assignAliases(std::vector<std::string_view>(upper.begin(), upper.end()), given), aliases)
        << "folder " << folder << ", upper-case forms";
    if (!given.empty()) continue;
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(splitAtLastDot(aliases[i]).extension, aliasExtension(names[i])) << names[i];
  }
}

// Names whose bases share their first five, four or three characters meet
// once their numbers shorten the base (URLAU~10 for both "urlaub ..." and
// "urlaux ..."), and a plain name or a reserved alias may hold any number
// at the edges ~9/~10, ~99/~100 and ~999/~1000: each name still gets the
// smallest number whose alias is free, as trying them all from 1 gives.
TEST(DosNamesTest, AliasesFollowTheRuleWhereTheNumbersShortenTheBase) {
  static const struct {
    const char* what;
    std::vector<std::pair<const char*, int>> runs;  // printf form of a name with its number, how many
    std::vector<const char*> plain;                   // names that are their own alias
    std::set<std::string> reserved;
  } cases[] = {
      {"two bases part after five characters",
       {{"urlaub am meer %03d.jpg", 150}, {"urlaux am meer %03d.jpg", 150}},
       {},
       {}},
      {"bases of five characters meet six-character ones from ~10 on",
       {{"abcde %d.jpg", 30}, {"abcdef %d.jpg", 30}, {"abcd e%d.jpg", 30}, {"abcdeg %d.jpg", 30}},
       {},
       {}},
      {"plain names hold numbers at every edge",
       {{"urlaub am meer %03d.jpg", 120}, {"urlaux %03d.jpg", 20}},
       {"URLAUB~9.JPG", "urlau~10.jpg", "URLAU~11.JPG", "URLAU~99.JPG", "URLA~100.JPG", "urla~101.jpg"},
       {}},
      {"reserved aliases are skipped in every group",
       {{"urlaub am meer %03d.jpg", 120}, {"urlaux %03d.jpg", 20}},
       {},
       {"URLAUB~1.JPG", "URLAUB~9.JPG", "URLAU~10.JPG", "URLAU~99.JPG", "URLA~100.JPG", "URLA~102.JPG"}},
      {"extensions keep the groups apart",
       {{"urlaub am meer %03d.jpg", 110}, {"urlaub am meer %03d.jpeg", 110}, {"urlaub am meer %03d", 110},
        {"urlaub am meer %03d.gif", 110}},
       {"URLAU~10"},
       {"URLA~100.JPE"}},
      {"bases that share three characters meet from ~1000 on",
       {{"urlaub am meer %04d.jpg", 1005}, {"urlxyz %04d.jpg", 1005}},
       {"URL~1007.JPG"},
       {"URL~1001.JPG"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& [form, count] : c.runs)
      for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, form, i);
        names.emplace_back(name);
      }
    names.insert(names.end(), c.plain.begin(), c.plain.end());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return dirOrderLess(a, b); });
    const std::vector<std::string_view> views(names.begin(), names.end());
    const auto reserved = [&](std::string_view alias) { return c.reserved.contains(std::string(alias)); };
    const std::vector<std::string> aliases =
        assignAliases(views, {}, c.reserved.empty() ? ReservedAlias() : ReservedAlias(reserved));
    const std::vector<std::string> want = aliasesByTheRule(views, {}, c.reserved);
    ASSERT_EQ(aliases.size(), want.size()) << c.what;
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(aliases[i], want[i]) << c.what << ": " << names[i];
  }
}

// A table of only what a pattern may list gives the same entries, with the
// same aliases, as the table of the whole folder.
TEST(DosNamesTest, TableOfWhatAPatternMayListListsAsTheWholeTable) {
  static const char* const kPatterns[] = {"*.jpg", "*.gif",  "*.jpeg", "*.jp",  "*.j~1", "*.*",  "*",
                                          "a*.j*", "ab~1.*", "*.",     "?.jpg", "ab*",   "*.?p", "abcde~1.jpg"};
  std::mt19937 random(1995);
  for (int folder = 0; folder < 200; ++folder) {
    const std::vector<std::string> names = collidingFolder(random);
    std::vector<DosEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
      DosEntry entry;
      entry.name = names[i];
      entry.id = {1, i};
      entries.push_back(entry);
    }
    std::shuffle(entries.begin(), entries.end(), random);
    const DosTable whole(entries);
    for (const char* pattern : kPatterns) {
      const DosTable listable(entries, pattern);
      std::vector<std::pair<std::string, std::string>> want, got;
      for (const DosEntry* e : whole.matching(pattern)) want.emplace_back(e->name, e->alias);
      for (const DosEntry* e : listable.matching(pattern)) got.emplace_back(e->name, e->alias);
      ASSERT_EQ(got, want) << "folder " << folder << ", pattern " << pattern;
    }
  }
}

// The compact name table the program keeps gives every entry the place,
// name and alias DosTable gives it, and resolves every name, alias and
// letter case of them, and names of neither, as DosTable does, also with
// short names the volume gave (one longer than twelve bytes among them).
TEST(DosNamesTest, NameTableOrdersAliasesAndResolvesAsDosTable) {
  static const char* const kGiven[] = {"AB~1.JPG", "a.jpg", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6~1.JPG"};
  std::mt19937 random(2026122422);
  for (int folder = 0; folder < 300; ++folder) {
    const std::vector<std::string> names = collidingFolder(random);
    std::vector<DosEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
      DosEntry entry;
      entry.name = names[i];
      entries.push_back(entry);
    }
    if (folder % 3 == 0) {
      // The volume never gives one short name twice.
      for (std::size_t g = 0; g < std::size(kGiven); ++g) entries[random() % entries.size()].alias = kGiven[g];
      std::set<std::string> seen;
      for (DosEntry& entry : entries)
        if (!entry.alias.empty() && !seen.insert(upperAscii(entry.alias)).second) entry.alias.clear();
    }
    std::shuffle(entries.begin(), entries.end(), random);
    NameTable compact;
    for (const DosEntry& entry : entries) compact.add(entry.name, entry.alias);
    compact.finish();
    const DosTable table(entries);
    ASSERT_EQ(compact.size(), table.entries().size()) << "folder " << folder;
    std::vector<std::string> asked = {"", ".", "..", "a/b", "NONE.JPG", "AB~9.JPG"};
    for (std::size_t k = 0; k < compact.size(); ++k) {
      const DosEntry& entry = table.entries()[k];
      ASSERT_EQ(compact.name(k), entry.name) << "folder " << folder << ", place " << k;
      ASSERT_EQ(compact.alias(k), entry.alias) << "folder " << folder << ", " << entry.name;
      for (const std::string& form : {entry.name, entry.alias})
        for (const std::string& cased : {form, upperAscii(form), lowerAscii(form)}) asked.push_back(cased);
    }
    for (const std::string& name : asked) {
      const DosEntry* want = table.resolve(name);
      const std::size_t got = compact.find(name);
      ASSERT_EQ(got == NameTable::npos ? std::string("(none)") : std::string(compact.name(got)),
                want == nullptr ? std::string("(none)") : want->name)
          << "folder " << folder << ", asked " << name;
    }
  }
}

// A folder of thousands, too many to sort name by name: the order and the
// aliases are still DosTable's, for names that differ in any one of their
// first twelve bytes, only in letter case, only beyond the twelfth byte, or
// are one another's start.
TEST(DosNamesTest, NameTableOrdersALargeFolderAsDosTable) {
  std::mt19937 random(2026122501);
  static const char* const kStems[] = {"p", "P", "img_", "IMG_", "abcdefghijkl", "ABCDEFGHIJKl", "abcdefghijklmnop",
                                       "urlaub-am-meer-", "foto ", "\xc3\xa4", "a~", "~"};
  static const char* const kExtensions[] = {"", ".jpg", ".JPG", ".jpeg", ".gif", ".Gif", "x.jpg"};
  std::set<std::string> distinct;
  while (distinct.size() < 20000) {
    std::string name = kStems[random() % std::size(kStems)];
    if (random() % 4 != 0) name += std::to_string(random() % 100000);
    name += kExtensions[random() % std::size(kExtensions)];
    if (isHoldableName(name)) distinct.insert(name);
  }
  std::vector<DosEntry> entries;
  for (const std::string& name : distinct) {
    DosEntry entry;
    entry.name = name;
    entries.push_back(entry);
  }
  std::shuffle(entries.begin(), entries.end(), random);
  NameTable compact;
  for (const DosEntry& entry : entries) compact.add(entry.name, entry.alias);
  compact.finish();
  const DosTable table(entries);
  ASSERT_EQ(compact.size(), table.entries().size());
  for (std::size_t k = 0; k < compact.size(); ++k) {
    ASSERT_EQ(compact.name(k), table.entries()[k].name) << "place " << k;
    ASSERT_EQ(compact.alias(k), table.entries()[k].alias) << table.entries()[k].name;
  }
}

// The seed of a test that draws a new one on every run: the one given in
// TYPWACHT_TEST_SEED, to repeat a run that failed, else a fresh one.
unsigned testSeed() {
  if (const char* given = std::getenv("TYPWACHT_TEST_SEED")) return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
  return std::random_device()();
}

// Puts `names` into a table, read in the order given, and expects the
// order of a plain comparison sort by DIR's rule: the names in capitals as
// unsigned bytes (as std::string orders them), ties by their own bytes.
void expectTableInPlainOrder(std::vector<std::string> names, const std::string& where) {
  NameTable table;
  for (const std::string& name : names) table.add(name);
  table.finish();
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string x = upperAscii(a), y = upperAscii(b);
    return x != y ? x < y : a < b;
  });
  ASSERT_EQ(table.size(), names.size()) << where;
  for (std::size_t k = 0; k < names.size(); ++k)
    ASSERT_EQ(table.name(k), names[k]) << "place " << k << " of " << names.size() << ", " << where;
}

// Folders of 4,096 names and more are put in order by the digits of their
// twelve folded key bytes (of the places where not all names are alike),
// and only names equal in all of them by comparison: names that share
// their first eight bytes or a longer start and differ only in the key's
// last four, only beyond the twelfth byte, only in letter case,
// in bytes that fold or not, in bytes of 0x80 and above, or are one
// another's start, still come in the order of a plain comparison sort by
// DIR's rule (the names in capitals as unsigned bytes, ties by their own
// bytes). A new seed on every run; TYPWACHT_TEST_SEED repeats one.
TEST(DosNamesTest, NameTableSortsLargeFoldersAsAComparisonSortDoes) {
  const unsigned seed = testSeed();
  SCOPED_TRACE("TYPWACHT_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // Bytes a key can differ in, as they fold and order: letters in both
  // cases, the bytes between 'Z' and 'a', which fold to nothing and stand
  // after the capitals, digits, and bytes from 0x80 on.
  static const char kBytes[] = {'a', 'A', 'b', 'B', 'z', 'Z', '[', '_', '`', '{', '~', '0',
                                '9', ' ', '.', '\x01', '\x7f', '\x80', '\xc3', '\xdf', '\xff'};
  // Stems longer than the key, some far beyond the bytes the key's places
  // are looked for in.
  static const std::string kLong(300, 'x');
  static const char* const kStems[] = {"",
                                       "IMG_2024",
                                       "img_2024",
                                       "DSC0",
                                       "abcdefghijkl",
                                       "ABCDEFGHIJKL",
                                       "abcdefghIJKL",
                                       "urlaub-am-meer-2",
                                       "Urlaub am Meer 0000",
                                       kLong.c_str()};
  for (const std::size_t size : {std::size_t{4096}, std::size_t{4097}, std::size_t{4096 + random() % 4096},
                                 std::size_t{20000 + random() % 20000}}) {
    // Each folder shares one stem in most names, and differs after it in a
    // few bytes of a small set, so that many names meet in every byte of
    // the key, and many are equal in all twelve.
    const std::string stem = kStems[random() % std::size(kStems)];
    const std::size_t alphabet = 4 + random() % (std::size(kBytes) - 3);
    std::set<std::string> distinct;
    while (distinct.size() < size) {
      // Some cut the stem short, so that names differ in every byte too.
      std::string name = random() % 8 == 0 ? std::string(kStems[random() % std::size(kStems)]) : stem;
      if (random() % 4 == 0) name.resize(random() % (name.size() + 1));
      // The tail ends within the key, or runs past its last byte.
      const std::size_t tail = random() % 3 == 0 ? random() % 4 : 2 + random() % 10;
      for (std::size_t b = 0; b < tail; ++b) name += kBytes[random() % alphabet];
      if (!name.empty()) distinct.insert(name);
    }
    std::vector<std::string> names(distinct.begin(), distinct.end());
    std::shuffle(names.begin(), names.end(), random);
    expectTableInPlainOrder(std::move(names), "stem " + std::string(stem));
  }
}

// A large folder whose names share a long start, but for a few that part
// from it early, or are shorter or longer: wherever the few stand in the
// order the folder was read in (first, in the middle, last), every place
// in which they differ from the others orders them.
TEST(DosNamesTest, NameTableOrdersNamesThatPartEarlyFromALongSharedStart) {
  static const char* const kOdd[] = {"urlaub im meer 00005.jpg", "Urlaub am Meer 00007.JPG", "urlaub am meer 5.jpg",
                                     "urlaub am meer",           "urlaub am meer 00001.jpg.bak", "urlaub am meer 00001x.jpg",
                                     "urlaub_am meer 00009.gif", "Urlaub am meer 0000.jpg"};
  std::vector<std::string> alike;
  for (unsigned i = 0; i < 20000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "urlaub am meer %05u.%s", i, i % 3 == 0 ? "gif" : "jpg");
    alike.emplace_back(name);
  }
  std::mt19937 random(2027010501);
  std::shuffle(alike.begin(), alike.end(), random);
  for (const std::size_t oddAt : {std::size_t{0}, alike.size() / 2, alike.size()}) {
    std::vector<std::string> names = alike;
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(oddAt), std::begin(kOdd), std::end(kOdd));
    expectTableInPlainOrder(std::move(names), "the few read from place " + std::to_string(oddAt));
  }
}

// A table kept from the read the run's aliases were fixed by, brought up
// to date with the entries changed since, resolves every name, alias and
// letter case of them as a table read afresh with the run's aliases: over
// folders that collide every way, with names added and removed of every
// kind. A name that was there keeps its alias; one that came gets one no
// name of the run has had.
TEST(DosNamesTest, KeptNamesResolveAsATableReadAfreshWithTheRunsAliases) {
  static const char* const kNewNames[] = {"tw-gif.txt", "TW-GIF.TXT", "typwacht.qua", "new.gif",   "A.JPG",
                                          "ab~2.jpg",   "ab cd.jpg",  "abcdefgh.jpg", "neu.jpeg",  "ABCDEF.GIF",
                                          "x.y.z",      "a\x01.jpg",  "\xc3\xa4.JPG", "abcde~1.jpg", "abcdef~1.jpg",
                                          "abcdef0.jpg", "AB CD.JPG"};
  std::mt19937 random(2026122423);
  for (int folder = 0; folder < 1000; ++folder) {
    std::vector<std::string> before = collidingFolder(random);
    NameTable start;
    for (const std::string& name : before) start.add(name);
    start.finish();
    testing::FakeRunAliases aliases(start);
    std::map<std::string, std::string> startAlias;
    for (std::size_t k = 0; k < start.size(); ++k) startAlias[std::string(start.name(k))] = start.alias(k);
    KeptNames kept(std::move(start), &aliases);
    std::set<std::string> now(before.begin(), before.end());
    std::vector<std::string> changed;
    for (std::size_t c = 1 + random() % 8; c > 0; --c) {
      const std::string name = random() % 2 == 0 ? std::string(kNewNames[random() % std::size(kNewNames)])
                                                 : before[random() % before.size()];
      const bool present = !now.contains(name);
      kept.update(name, present && isHoldableName(name));
      if (!isHoldableName(name)) continue;
      if (present)
        now.insert(name);
      else
        now.erase(name);
      changed.push_back(name);
    }
    NameTable fresh;
    for (const std::string& name : now) fresh.add(name);
    const int fixesBefore = aliases.fixes;
    finishWithRunAliases(fresh, &aliases);
    // Every name that came has its alias fixed already.
    EXPECT_EQ(aliases.fixes, fixesBefore) << "folder " << folder;
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      const std::string name(fresh.name(k));
      const auto was = startAlias.find(name);
      if (was != startAlias.end()) {
        EXPECT_EQ(fresh.alias(k), was->second) << "folder " << folder << ": " << name;
      } else {
        for (const auto& [old, alias] : startAlias) EXPECT_NE(fresh.alias(k), alias) << name << " took " << old << "'s";
      }
    }
    std::vector<std::string> asked = {"", ".", "..", "a/b", "NONE.JPG", "AB~9.JPG"};
    for (const std::string& name : changed) asked.push_back(name);
    for (std::size_t k = 0; k < fresh.size(); ++k)
      for (const std::string& form : {std::string(fresh.name(k)), std::string(fresh.alias(k))})
        for (const std::string& cased : {form, upperAscii(form), lowerAscii(form)}) asked.push_back(cased);
    for (const auto& [name, alias] : startAlias)
      for (const std::string& cased : {name, upperAscii(name), lowerAscii(name), alias}) asked.push_back(cased);
    for (const std::string& name : asked) {
      const std::size_t want = fresh.find(name);
      const std::optional<std::string_view> got = kept.find(name);
      ASSERT_EQ(got ? std::string(*got) : std::string("(none)"),
                want == NameTable::npos ? std::string("(none)") : std::string(fresh.name(want)))
          << "folder " << folder << ", asked " << name;
    }
  }
}

// The run's aliases alone, as the program's table keeps them where there
// is no index to share them: whatever comes or goes, a short name of the
// listing names the file it was given for, or nothing.
TEST(DosNamesTest, KeptNamesKeepEveryAliasAndGiveNoneTwice) {
  static const struct {
    const char* name;
    bool present;
    std::vector<std::pair<const char*, const char*>> finds;  // asked, found ("" none)
  } cases[] = {
      {"beach daa.gif", true, {{"BEACHD~1.GIF", "beach day.gif"}, {"BEACHD~3.GIF", "beach daa.gif"}}},
      {"beach day.gif", false, {{"BEACHD~1.GIF", ""}, {"BEACHD~2.GIF", "beach dbb.gif"}}},
      {"beachd~1.gif", true, {{"BEACHD~1.GIF", "beachd~1.gif"}, {"BEACHD~4.GIF", "beachd~1.gif"}}},
      {"Foto.gif", false, {{"FOTO.GIF", "foto.GIF"}, {"FOTO~1.GIF", "foto.GIF"}}},
      {"URLAUB.JPG", true, {{"URLAUB.JPG", "URLAUB.JPG"}, {"urlaub.JPG", "urlaub.jpg"}, {"URLAUB~1.JPG", "URLAUB.JPG"}}},
      {"tw-gif.txt", true, {{"TW-GIF.TXT", "tw-gif.txt"}}},
      {"a\x01.gif", true, {{"a\x01.gif", ""}}},
      {"beach day.gif", true, {{"BEACHD~1.GIF", "beach day.gif"}, {"BEACHD~3.GIF", "beach daa.gif"}}},
  };
  NameTable start;
  for (const char* name : {"beach day.gif", "urlaub.jpg", "Foto.gif", "foto.GIF", "beach dbb.gif"}) start.add(name);
  start.finish();
  KeptNames kept(std::move(start));
  for (const auto& c : cases) {
    kept.update(c.name, c.present);
    for (const auto& [asked, found] : c.finds)
      EXPECT_EQ(std::string(kept.find(asked).value_or("")), found) << c.name << " " << c.present << ": " << asked;
  }
}

TEST(DosNamesTest, Valid83Names) {
  static const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"URLAUB.JPG", true}, {"a", true},      {"abcdefgh.abc", true}, {"`$%'-_@~.!()", true}, {"^#&{}", true},
      {"\xe4.jpg", true},   {"", false},      {"abcdefghi", false},   {"abc.defg", false},    {"abc.", false},
      {".abc", false},      {"a.b.c", false}, {"a b.txt", false},     {"a+b", false},         {"a,b", false},
      {"a;b", false},       {"a=b", false},   {"a[b]", false},        {"a\x01", false},       {"a*b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValid83(c.name), c.valid) << c.name;
}

TEST(DosNamesTest, HoldableNames) {
  static const struct {
    std::string name;
    bool holdable;
  } cases[] = {
      {"beach day.gif", true},
      {"\xff\x80.jpg", true},
      {"a+b[1];c=d,e.txt", true},
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"a\x1f", false},
      {std::string("a\0b", 3), false},
      {"a\\b", false},
      {"a/b", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"...", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isHoldableName(c.name), c.holdable) << c.name;
}

// Each name against every rule of a folder's names: what names no entry
// here, what no volume holds, what a look-up and a new name are refused
// with, and what a short name in a listing can be.
TEST(DosNamesTest, EachRuleOnNames) {
  using E = FileError;
  static const struct {
    std::string name;
    bool invalid;
    bool holdable;
    E lookup;
    E newName;
    bool shortName;
  } cases[] = {
      {"URLAUB.JPG", false, true, E::kNone, E::kNone, true},
      {"beach day.gif", false, true, E::kNone, E::kNone, true},
      {"\xe4rger.jpg", false, true, E::kNone, E::kNone, true},
      {"", true, false, E::kInvalidName, E::kInvalidName, true},
      {".", true, false, E::kInvalidName, E::kInvalidName, true},
      {"..", true, false, E::kInvalidName, E::kInvalidName, false},
      {"...", false, true, E::kNone, E::kNone, false},
      {".hidden", false, true, E::kNone, E::kNone, false},
      {"a/b", true, false, E::kInvalidName, E::kInvalidName, false},
      {"a\\b", true, false, E::kInvalidName, E::kInvalidName, false},
      {"a:b", false, false, E::kNotFound, E::kInvalidName, false},
      {"a*b", false, false, E::kNotFound, E::kInvalidName, false},
      {"a?b", false, false, E::kNotFound, E::kInvalidName, false},
      {"a\"b", false, false, E::kNotFound, E::kInvalidName, false},
      {"a<b>", false, false, E::kNotFound, E::kInvalidName, false},
      {"a|b", false, false, E::kNotFound, E::kInvalidName, false},
      {"a\x1f", false, false, E::kNotFound, E::kInvalidName, false},
      {std::string(256, 'x'), false, false, E::kNotFound, E::kInvalidName, true},
      // A long name may hold these; a short name may not.
      {"a+b", false, true, E::kNone, E::kNone, false},
      {"a,b", false, true, E::kNone, E::kNone, false},
      {"a;b", false, true, E::kNone, E::kNone, false},
      {"a=b", false, true, E::kNone, E::kNone, false},
      {"a[1]", false, true, E::kNone, E::kNone, false},
      {"a.b.", false, true, E::kNone, E::kNone, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isInvalidName(c.name), c.invalid) << c.name;
    EXPECT_EQ(isHoldableName(c.name), c.holdable) << c.name;
    EXPECT_EQ(lookupRefusal(c.name), c.lookup) << c.name;
    EXPECT_EQ(newNameRefusal(c.name), c.newName) << c.name;
    EXPECT_EQ(mayBeShortName(c.name), c.shortName) << c.name;
  }
  // Every byte a valid 8.3 name is written with may stand in a short name.
  for (unsigned b = 1; b < 256; ++b) {
    const std::string name(1, static_cast<char>(b));
    EXPECT_TRUE(!isValid83(name) || mayBeShortName(name)) << b;
  }
}

TEST(DosNamesTest, DirOrderIgnoresCaseThenUsesBytes) {
  static const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"apple", "Banana", true}, {"Banana", "apple", false}, {"Apple", "apple", true}, {"apple", "Apple", false},
      {"ab", "abc", true},       {"ABC", "abd", true},       {"z", "\x80", true},      {"a b", "ab", true},
      {"_", "a", false},         {"a", "_", true},           {"same", "same", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dirOrderLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(DosNamesTest, Wildcards) {
  static const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.jpg", "urlaub.jpg", true},
      {"*.jpg", "URLAUB.JPG", true},
      {"*.JPG", "beach day.jpg", true},
      {"*.jpg", "photo.jpeg", false},
      {"*.jpg", "x.jpg.bak", false},
      {"*.jpg", "old.backup.jpg", true},
      {"*.jpg", "jpg", false},
      {"*.gif", ".gif", true},
      {"*.jpeg", "Photo.Jpeg", true},
      {"*", "any.thing", true},
      {"*.*", "noext", true},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"foto?.jpg", "foto1.jpg", true},
      {"foto?.jpg", "foto.jpg", true},
      {"foto?.jpg", "foto12.jpg", false},
      {"f*o.gif", "flamingo.gif", true},
      {"f*o.gif", "flamingos.gif", false},
      {"??.txt", "a.txt", true},
      {"?.txt", ".txt", true},
      {"notiz", "notiz.gif", true},
      {"*.j?g", "a.jpg", true},
      {"*.jp?", "a.jp", true},
      {"*.\xe4", "a.\xc4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcardMatches(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(DosNamesTest, PatternsThatFit83) {
  static const struct {
    const char* pattern;
    bool fits;
  } cases[] = {
      {"*.jpg", true}, {"*.gif", true},        {"*.jpeg", false},
      {"*", true},     {"abcdefgh.ijk", true}, {"abcdefghi", false},
      {"*.*", true},   {"a.b.c", false},       {"abcdefghi.j", false},
  };
  for (const auto& c : cases) EXPECT_EQ(patternFits83(c.pattern), c.fits) << c.pattern;
}

TEST(DosNamesTest, SplitAtLastDot) {
  static const struct {
    const char* name;
    const char* base;
    const char* extension;
    bool hasDot;
  } cases[] = {
      {"photo.jpg", "photo", "jpg", true}, {"old.backup.gif", "old.backup", "gif", true},
      {".gif", "", "gif", true},           {"photo.", "photo", "", true},
      {"photo", "photo", "", false},
  };
  for (const auto& c : cases) {
    const NameParts parts = splitAtLastDot(c.name);
    EXPECT_EQ(parts.base, c.base) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
    EXPECT_EQ(parts.hasDot, c.hasDot) << c.name;
  }
}

}  // namespace
}  // namespace tw::dos
