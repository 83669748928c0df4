// The hints' command: the options without -n and the operands, quoted so
// that the shell reads them back as they were given.
#include "scan/hints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::scan {
namespace {

// Each word goes through shellWord once per quoting. An expected nullopt means that quoting has no
// form for the word, so the caller gets nothing instead of a word the shell would read
// differently.
TEST(ScanHints, WordsAreQuotedAsTheShellReadsThemBack) {
  static const struct {
    std::string word;
    // Plain words stay bare, others go in single quotes. A quote inside has to close the string,
    // stand escaped and reopen it: it's becomes 'it'\''s'. A newline or a byte that is not valid
    // UTF-8, such as a lone E9, needs the $'...' form.
    std::optional<std::string> posix;
    // Double quotes here, and a backslash alone needs none. With a space and a final backslash
    // there is no form: the closing quote would follow the backslash and be read as escaped.
    std::optional<std::string> powerShell;
  } cases[] = {
      {"Bilder", "Bilder", "Bilder"},
      {"DCIM/100APPLE", "DCIM/100APPLE", "DCIM/100APPLE"},
      {"J\xC3\xB6rg", "J\xC3\xB6rg", "J\xC3\xB6rg"},
      {"C:\\Users\\J\\Bilder", "'C:\\Users\\J\\Bilder'", "C:\\Users\\J\\Bilder"},
      {"Mein Ordner", "'Mein Ordner'", "\"Mein Ordner\""},
      {"it's", "'it'\\''s'", "\"it's\""},
      {"$HOME", "'$HOME'", std::nullopt},
      {"*.jpg", "'*.jpg'", "\"*.jpg\""},
      {"a;rm -rf ~", "'a;rm -rf ~'", "\"a;rm -rf ~\""},
      {"100%", "100%", std::nullopt},
      {"Mein Ordner\\", "'Mein Ordner\\'", std::nullopt},
      {"a\nb", "$'a\\nb'", std::nullopt},
      {"lat\xE9", "$'lat\\xE9'", std::nullopt},
      {"", "''", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shellWord(c.word, os::Quoting::kPosixShell), c.posix) << c.word;
    EXPECT_EQ(shellWord(c.word, os::Quoting::kPowerShell), c.powerShell) << c.word;
  }
}

TEST(ScanHints, TheCommandIsTheSameWithoutDryRun) {
  Options bare;
  bare.dryRun = true;
  // Copied from bare, so dryRun stays set in every case and the expected commands show that -n is
  // dropped.
  Options all = bare;
  all.recursive = all.verbose = all.hidden = all.deleteEmpty = true;
  all.jobs = 4;
  all.operands = {"Mein Ordner", "b.jpg"};
  // One name with a leading dash puts -- before all operands, even before a.jpg.
  Options dashed = bare;
  dashed.operands = {"a.jpg", "-bild.jpg"};
  // Eight names of 12 bytes and 7 spaces make 103 bytes, far below 200, so only the count
  // separates this case from nine.
  Options eight = bare;
  eight.operands = std::vector<std::string>(8, "IMG_0001.JPG");
  Options nine = eight;
  nine.operands.push_back("x.jpg");
  Options long_ = bare;
  long_.operands = {std::string(201, 'x')};
  // 100 + 1 space + 99 = 200 bytes, the longest that still gives a command.
  Options justShort = bare;
  justShort.operands = {std::string(100, 'x'), std::string(99, 'y')};
  // One operand without a quoted form leaves no command at all, here for PowerShell only.
  Options unquotable = bare;
  unquotable.operands = {"100%"};
  std::string eightNames = "typwacht";
  for (int i = 0; i < 8; ++i) eightNames += " IMG_0001.JPG";
  const std::string twoHundred = "typwacht " + std::string(100, 'x') + " " + std::string(99, 'y');
  const struct {
    const char* what;
    Options options;
    std::optional<std::string> posix;
    std::optional<std::string> powerShell;
  } cases[] = {
      // Without an operand: typwacht alone would be the classic run.
      {"no operand", bare, "typwacht .", "typwacht ."},
      {"every option", all, "typwacht -r -v --hidden --delete-empty -j 4 'Mein Ordner' b.jpg",
       "typwacht -r -v --hidden --delete-empty -j 4 \"Mein Ordner\" b.jpg"},
      {"a name that begins with -", dashed, "typwacht -- a.jpg -bild.jpg", "typwacht -- a.jpg -bild.jpg"},
      {"8 operands", eight, eightNames, eightNames},
      {"9 operands", nine, std::nullopt, std::nullopt},
      {"200 bytes of operands", justShort, twoHundred, twoHundred},
      {"201 bytes", long_, std::nullopt, std::nullopt},
      {"an operand PowerShell and cmd.exe read apart", unquotable, "typwacht 100%", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandWithoutDryRun(c.options, os::Quoting::kPosixShell), c.posix) << c.what;
    EXPECT_EQ(commandWithoutDryRun(c.options, os::Quoting::kPowerShell), c.powerShell) << c.what;
  }
}

}  // namespace
}  // namespace tw::scan
