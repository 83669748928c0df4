// The extended check's texts in the user's language: the look-up, the
// filling in of a text's facts, and the German catalogue the build compiled
// in, against what GNU msgfmt makes of po/de.po.
#include "scan/language.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "texts.h"

namespace tw::scan {
namespace {

using tw::testing::InLanguage;

TEST(Language, ATextIsItsTranslationInGermanAndItselfInEnglish) {
  {
    const InLanguage german(Language::kGerman);
    EXPECT_EQ(tr("permission denied"), "Zugriff verweigert");
    EXPECT_EQ(tr("a text no catalogue holds"), "a text no catalogue holds");
  }
  const InLanguage english(Language::kEnglish);
  EXPECT_EQ(tr("permission denied"), "permission denied");
}

TEST(Language, TheLocaleChoosesGermanOrEnglish) {
  EXPECT_EQ(languageOf({"", "", "", "de_DE.UTF-8", ""}), Language::kGerman);
  EXPECT_EQ(languageOf({"en:de", "", "", "de_DE.UTF-8", ""}), Language::kEnglish);
  EXPECT_EQ(languageOf({"", "", "", "fr_FR.UTF-8", ""}), Language::kEnglish);
  EXPECT_EQ(languageOf({}), Language::kEnglish);
}

TEST(Language, FillingPutsInTheFactsAndNothingElse) {
  static const struct {
    const char* text;
    const char* filledText;
  } cases[] = {
      {"{path}: {why}", "a.jpg: not found"},
      {"{why}{why}", "not foundnot found"},
      {"no facts", "no facts"},
      {"{other} stays", "{other} stays"},
      {"{path stays", "{path stays"},
      {"{} and { path} stay", "{} and { path} stay"},
      {"{{path}}", "{a.jpg}"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filled(c.text, {{"path", "a.jpg"}, {"why", "not found"}}), c.filledText) << c.text;
  // What is put in is never read as a text: a name may hold braces.
  EXPECT_EQ(filled("{path}: {why}", {{"path", "{why}.jpg"}, {"why", "{path}"}}), "{why}.jpg: {path}");
}

// The names in braces of a text, each as often as it stands there.
std::multiset<std::string> factsOf(std::string_view text) {
  std::multiset<std::string> names;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    names.emplace(text.substr(open + 1, close - open - 1));
  }
  return names;
}

// A translation keeps every fact its text puts in, and its line ends: else
// a German line would lose a path, or the help a line.
TEST(Language, EveryTranslationKeepsTheFactsAndLineEndsOfItsText) {
  ASSERT_FALSE(germanCatalogue().empty());
  for (const Translation& t : germanCatalogue()) {
    EXPECT_FALSE(t.text.empty()) << t.id;
    EXPECT_EQ(factsOf(t.text), factsOf(t.id)) << t.id;
    EXPECT_EQ(std::count(t.text.begin(), t.text.end(), '\n'), std::count(t.id.begin(), t.id.end(), '\n')) << t.id;
  }
}

#ifndef _WIN32
// msgfmt is a tool of the build machine: the POSIX build compares the
// catalogue both systems compile in.

// The pairs of a .mo file, its header (the empty msgid) left out.
std::map<std::string, std::string> readMo(const std::string& bytes) {
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
  };
  std::map<std::string, std::string> pairs;
  if (bytes.size() < 28 || word(0) != 0x950412DE) return pairs;
  const std::uint32_t count = word(8), ids = word(12), texts = word(16);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string id = bytes.substr(word(ids + 8 * i + 4), word(ids + 8 * i));
    std::string text = bytes.substr(word(texts + 8 * i + 4), word(texts + 8 * i));
    if (!id.empty()) pairs.emplace(std::move(id), std::move(text));
  }
  return pairs;
}

// The build's own reading of po/de.po (cmake/po-table.cmake) gives what GNU
// msgfmt gives: every translated entry with the same bytes, no fuzzy one,
// no obsolete one, nothing more.
TEST(Language, TheCompiledCatalogueIsWhatMsgfmtMakesOfThePoFile) {
  if (std::system("command -v msgfmt >/dev/null 2>&1") != 0) GTEST_SKIP() << "msgfmt not installed (Debian: gettext)";
  const std::filesystem::path mo =
      std::filesystem::temp_directory_path() / ("typwacht-de-" + std::to_string(getpid()) + ".mo");
  const std::string command = "msgfmt -o '" + mo.string() + "' '" TYPWACHT_SOURCE_DIR "/po/de.po'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(mo, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(mo);
  const std::map<std::string, std::string> made = readMo(bytes.str());
  ASSERT_FALSE(made.empty());
  std::map<std::string, std::string> compiled;
  for (const Translation& t : germanCatalogue()) compiled.emplace(t.id, t.text);
  EXPECT_EQ(compiled, made);
}
#endif

}  // namespace
}  // namespace tw::scan
