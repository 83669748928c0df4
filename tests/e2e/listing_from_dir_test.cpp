// The interpreter's DIR and the program's line parser agree on every name:
// each file line gives back the file's alias as the short name and the last
// word of its long name, and the alias names that very file.
#include <gtest/gtest.h>

#include <set>

#include "core/ascii_case.h"
#include "dos/dos_names.h"
#include "dos/dos_view.h"
#include "e2e.h"
#include "listing/listing_parser.h"
#include "listing/listing_reader.h"

namespace tw {
namespace {

using namespace tw::testing;

std::vector<std::string> awkwardNames() {
  std::vector<std::string> names = {
      "urlaub.jpg",
      "beach day.gif",
      "old.backup.jpg",
      ".gif",
      "hot+cold.jpg",
      "a,b;c=d[e].gif",
      "Groß.jpg",
      "caf\xE9.gif",
      "MiXeD.JpG",
      "x.y.z.gif",
      "  lead.jpg",
      "sehr langer Dateiname mit vielen Worten.gif",
      "&;$(touch pwned)`x`.jpg",
  };
#ifdef _WIN32
  // Windows names are UTF-16: a byte that is no UTF-8 cannot be one.
  std::erase(names, std::string("caf\xE9.gif"));
#endif
  for (int i = 0; i < 40; ++i) names.push_back("Ferienbild " + std::to_string(i) + ".jpg");
  for (int i = 0; i < 15; ++i) names.push_back("ABCDEFGH" + std::to_string(i) + ".gif");
  return names;
}

std::string lastWord(const std::string& name) { return name.substr(name.rfind(' ') + 1); }

TEST(ListingFromDir, EveryFileLineGivesBackItsAliasAndLastWord) {
  TempFolder folder;
  const std::vector<std::string> names = awkwardNames();
  for (const auto& name : names) folder.write(name, name);
  for (const char* pattern : {"*.jpg", "*.gif"}) {
    Outcome dir = runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", std::string("dir ") + pattern + " >liste.txt"},
                        environmentWith({}));
    ASSERT_EQ(dir.status, 0) << pattern;
    fs::current_path(folder.path());
    auto view = dos::DosView::openCurrent();
    ASSERT_TRUE(view.ok());
    auto table = view.value.read();
    ASSERT_TRUE(table.ok());

    auto file = makeFolder()->open("liste.txt", OpenMode::kReadOnly);
    ASSERT_TRUE(file.ok());
    ListingReader reader(std::move(file.value));
    std::set<std::string> seen;
    while (!reader.atEnd()) {
      auto entry = parseListingLine(reader.readLine());
      if (!entry) continue;
      const dos::DosEntry* byAlias = table.value.resolve(entry->shortName);
      ASSERT_NE(byAlias, nullptr) << entry->shortName;
      EXPECT_EQ(entry->shortName, byAlias->alias);
      EXPECT_EQ(entry->longName, lastWord(byAlias->name)) << byAlias->name;
      EXPECT_TRUE(seen.insert(byAlias->name).second) << byAlias->name;
      EXPECT_EQ(folder.read(byAlias->name), byAlias->name);
    }
    std::size_t expected = 0;
    for (const auto& name : names) expected += upperAscii(name).ends_with(upperAscii(pattern + 1));
    EXPECT_EQ(seen.size(), expected) << pattern;
    ASSERT_EQ(chdir("/"), 0);
  }
}

}  // namespace
}  // namespace tw
