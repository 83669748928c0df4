// The language of the Windows build: the variables of the locale when one
// is set, as on POSIX, else the user's UI language. Under Wine the UI
// language is the Unix locale Wine was started in: the test runs twice,
// under an English and under a German one (CMakeLists.txt), and
// TYPWACHT_TEST_UI says which it is, so that each branch is seen to run.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

bool uiIsGerman() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_GERMAN; }

// typwacht's usage error under exactly the locale variables given: German
// or English.
bool speaksGerman(const std::vector<std::string>& variables) {
  std::vector<std::string> env =
      environmentWith({{"COMSPEC", ""}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}});
  env.insert(env.end(), variables.begin(), variables.end());
  TempFolder folder;
  const Outcome run = runIn(folder.path(), {TYPWACHT_BIN, "--nope"}, env, kRunLimit, /*collectErrors=*/true);
  EXPECT_EQ(run.status, 2);
  const bool german = run.err.find("unbekannte Option") != std::string::npos;
  EXPECT_NE(german, run.err.find("unknown option") != std::string::npos) << run.err;
  return german;
}

TEST(Win32Locale, TheUiLanguageIsTheOneWineWasStartedIn) {
  const char* expected = std::getenv("TYPWACHT_TEST_UI");
  if (expected == nullptr) GTEST_SKIP() << "TYPWACHT_TEST_UI not set: the UI language is not known beforehand";
  EXPECT_EQ(uiIsGerman(), std::string(expected) == "de") << "UI language " << GetUserDefaultUILanguage();
}

TEST(Win32Locale, WithoutAVariableTheUiLanguageDecides) {
  EXPECT_EQ(speaksGerman({}), uiIsGerman());
  // Not the C locale, as on POSIX: LANGUAGE counts.
  EXPECT_TRUE(speaksGerman({"LANGUAGE=de"}));
  EXPECT_FALSE(speaksGerman({"LANGUAGE=en"}));
}

TEST(Win32Locale, AVariableComesBeforeTheUiLanguage) {
  EXPECT_TRUE(speaksGerman({"LANG=de_DE.UTF-8"}));
  EXPECT_FALSE(speaksGerman({"LANG=en_US.UTF-8"}));
  EXPECT_FALSE(speaksGerman({"LANG=C"}));
  EXPECT_FALSE(speaksGerman({"LANGUAGE=de", "LC_ALL=C"}));
  EXPECT_TRUE(speaksGerman({"LC_MESSAGES=de_AT.UTF-8"}));
}

}  // namespace
}  // namespace tw
