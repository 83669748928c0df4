// The language of the built typwacht: the extended check's text, its
// messages and --help in German for a German messages locale and in English
// otherwise, chosen by the environment as GNU gettext chooses; the classic
// run German, byte for byte, in every locale.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "run/arguments.h"

namespace tw {
namespace {

using namespace tw::testing;

// This process's environment without the variables the language is chosen
// by, then `variables` ("NAME=value", an empty value included as it is).
std::vector<std::string> localeEnvironment(const std::vector<std::string>& variables) {
  std::vector<std::string> env =
      environmentWith({{"COMSPEC", ""}, {"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}});
  env.insert(env.end(), variables.begin(), variables.end());
  return env;
}

const std::vector<std::string> kGerman{"LANG=de_DE.UTF-8"};
const std::vector<std::string> kEnglish{"LANG=en_US.UTF-8"};

Outcome run(const fs::path& folder, const std::vector<std::string>& arguments,
            const std::vector<std::string>& variables) {
  std::vector<std::string> argv{TYPWACHT_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runIn(folder, argv, localeEnvironment(variables), kRunLimit, /*collectErrors=*/true);
}

// The environment as the program reads it, on either system: every case
// names a locale in a variable, so that Windows' UI language (the choice
// where none does) plays no part.
TEST(LanguageOfTheProgram, TheEnvironmentChoosesItAsGettextWould) {
  static const struct {
    std::vector<std::string> variables;
    bool german;
  } cases[] = {
      {{"LANG=de_DE.UTF-8"}, true},
      {{"LANG=en_US.UTF-8"}, false},
      {{"LANG=de_CH"}, true},
      {{"LANG=C.UTF-8"}, false},
      {{"LANG=C"}, false},
      {{"LC_MESSAGES=de_AT.UTF-8", "LANG=en_US.UTF-8"}, true},
      {{"LC_ALL=en_US.UTF-8", "LC_MESSAGES=de_AT.UTF-8"}, false},
      {{"LANGUAGE=de:en", "LANG=en_US.UTF-8"}, true},
      {{"LANGUAGE=fr:de", "LANG=en_US.UTF-8"}, true},
      {{"LANGUAGE=en:de", "LANG=de_DE.UTF-8"}, false},
      {{"LANGUAGE=de", "LANG=C.UTF-8"}, true},
      {{"LANGUAGE=de", "LC_ALL=C", "LANG=de_DE.UTF-8"}, false},
      // Set, but empty: as if unset.
      {{"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"}, true},
      {{"LANGUAGE=", "LANG=de_DE.UTF-8"}, true},
      {{"LANGUAGE=", "LC_ALL=", "LANG=en_US.UTF-8"}, false},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& v : c.variables) what += v + " ";
    const Outcome refused = run(folder.path(), {"--nope"}, c.variables);
    EXPECT_EQ(refused.status, 2) << what;
    EXPECT_EQ(refused.err, c.german ? "typwacht: unbekannte Option \u201E--nope\u201C (Hilfe: typwacht --help)" + kEol
                                    : "typwacht: unknown option \u201C--nope\u201D (help: typwacht --help)" + kEol)
        << what;
  }
}

// A folder whose check says nearly everything the text report can say: a
// rename with its sidecar, a name taken in another letter case, an empty
// picture, text behind a picture's name, text behind a video's name, a
// picture in order.
void fillFolder(const TempFolder& folder) {
  const std::string png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00",
                        29);
  folder.write("IMG_0001.JPG", png);
  folder.write("IMG_0001.JPG.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  folder.write("bild.jpg", png);
  folder.write("BILD.png", png);
  folder.write("leer.jpg", "");
  folder.write("notiz.jpg", "Einkaufsliste\n");
  folder.write("clip.mov", "For free\n");
  fs::create_directories(folder / "Export/DCIM");
  folder.write("Export/DCIM/IMG_0002.JPG", png);
}

// What the check says of that folder, run after run: a dry run that lists
// every file, the run itself, and a check of a folder without pictures
// beside an operand that does not exist.
struct Said {
  std::string dryRun;
  std::string run;
  std::string elsewhere;
  std::string complaint;
};

Said saidIn(const std::vector<std::string>& variables) {
  TempFolder folder;
  fillFolder(folder);
  Said said;
  const Outcome dry = run(folder.path(), {"-n", "-v", "."}, variables);
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.err, "");
  said.dryRun = dry.out;
  const Outcome done = run(folder.path(), {"."}, variables);
  EXPECT_EQ(done.status, 1);
  EXPECT_EQ(done.err, "");
  said.run = done.out;
  const Outcome missing = run(folder.path(), {"Export", "fehlt.jpg"}, variables);
  EXPECT_EQ(missing.status, 2);
  said.elsewhere = missing.out;
  said.complaint = missing.err;
  return said;
}

TEST(LanguageOfTheProgram, TheWholeCheckSpeaksGermanInAGermanLocale) {
  const Said said = saidIn(kGerman);
  EXPECT_EQ(said.dryRun,
            native("./BILD.png: PNG, in Ordnung" + kEol + "./IMG_0001.JPG: PNG, würde umbenannt in ./IMG_0001.PNG" +
                   kEol + "./IMG_0001.JPG.xmp: Begleitdatei von ./IMG_0001.JPG, würde umbenannt in ./IMG_0001.PNG.xmp" +
                   kEol + "./bild.jpg: PNG, nicht umbenannt: ./bild.png ist schon vergeben (an ./BILD.png)" + kEol +
                   "./clip.mov: unbekannter Inhalt (Text), übersprungen" + kEol + "./leer.jpg: leer, belassen" + kEol +
                   "./notiz.jpg: unbekannter Inhalt (Text), belassen" + kEol +
                   "Probelauf, geprüft: 5 - in Ordnung: 1, würden umbenannt: 1, würden gelöscht: 0, belassen: 3 "
                   "(unbekannter Inhalt: 1, leer: 1, Name vergeben: 1), übersprungen: 1, Begleitdateien würden "
                   "umbenannt: 1" +
                   kEol + "Zum Ausführen: typwacht -v ." + kEol));
  EXPECT_EQ(said.run,
            native("./IMG_0001.JPG: PNG, umbenannt in ./IMG_0001.PNG" + kEol +
                   "./IMG_0001.JPG.xmp: Begleitdatei von ./IMG_0001.JPG, umbenannt in ./IMG_0001.PNG.xmp" + kEol +
                   "./bild.jpg: PNG, nicht umbenannt: ./bild.png ist schon vergeben (an ./BILD.png)" + kEol +
                   "./leer.jpg: leer, belassen" + kEol + "./notiz.jpg: unbekannter Inhalt (Text), belassen" + kEol +
                   "Geprüft: 5 - in Ordnung: 1, umbenannt: 1, gelöscht: 0, belassen: 3 (unbekannter Inhalt: 1, "
                   "leer: 1, Name vergeben: 1), übersprungen: 1, Begleitdateien umbenannt: 1" +
                   kEol));
  EXPECT_EQ(said.elsewhere, "Geprüft: 0 - in Ordnung: 0, umbenannt: 0, gelöscht: 0, belassen: 0" + kEol +
                                "Export: kein Bild zu prüfen, aber Unterordner; mit -r werden auch sie geprüft" + kEol);
  EXPECT_EQ(said.complaint, "typwacht: \u201Efehlt.jpg\u201C: nicht gefunden" + kEol);
}

TEST(LanguageOfTheProgram, TheWholeCheckSpeaksEnglishOtherwise) {
  const Said said = saidIn(kEnglish);
  EXPECT_EQ(said.dryRun,
            native("./BILD.png: PNG, in order" + kEol + "./IMG_0001.JPG: PNG, would be renamed to ./IMG_0001.PNG" +
                   kEol + "./IMG_0001.JPG.xmp: sidecar of ./IMG_0001.JPG, would be renamed to ./IMG_0001.PNG.xmp" +
                   kEol + "./bild.jpg: PNG, not renamed: ./bild.png is already taken (by ./BILD.png)" + kEol +
                   "./clip.mov: unknown content (text), skipped" + kEol + "./leer.jpg: empty, left" + kEol +
                   "./notiz.jpg: unknown content (text), left" + kEol +
                   "Dry run, checked: 5 - in order: 1, would be renamed: 1, would be deleted: 0, left: 3 (unknown "
                   "content: 1, empty: 1, name taken: 1), skipped: 1, sidecars would be renamed: 1" +
                   kEol + "To do it: typwacht -v ." + kEol));
  EXPECT_EQ(said.run,
            native("./IMG_0001.JPG: PNG, renamed to ./IMG_0001.PNG" + kEol +
                   "./IMG_0001.JPG.xmp: sidecar of ./IMG_0001.JPG, renamed to ./IMG_0001.PNG.xmp" + kEol +
                   "./bild.jpg: PNG, not renamed: ./bild.png is already taken (by ./BILD.png)" + kEol +
                   "./leer.jpg: empty, left" + kEol + "./notiz.jpg: unknown content (text), left" + kEol +
                   "Checked: 5 - in order: 1, renamed: 1, deleted: 0, left: 3 (unknown content: 1, empty: 1, name "
                   "taken: 1), skipped: 1, sidecars renamed: 1" +
                   kEol));
  EXPECT_EQ(said.elsewhere, "Checked: 0 - in order: 0, renamed: 0, deleted: 0, left: 0" + kEol +
                                "Export: no picture to check, but subfolders; -r checks them too" + kEol);
  EXPECT_EQ(said.complaint, "typwacht: \u201Cfehlt.jpg\u201D: not found" + kEol);
}

// JSON's words are the same in every language.
TEST(LanguageOfTheProgram, JsonIsTheSameInEveryLanguage) {
  std::string json[2];
  for (int i = 0; i < 2; ++i) {
    TempFolder folder;
    fillFolder(folder);
    json[i] = run(folder.path(), {"--json", "-r", "."}, i == 0 ? kGerman : kEnglish).out;
  }
  EXPECT_EQ(json[0], json[1]);
  EXPECT_NE(json[0].find("\"reason\":\"name-taken\""), std::string::npos) << json[0];
}

TEST(LanguageOfTheProgram, HelpFollowsTheLocale) {
  TempFolder folder;
  const Outcome german = run(folder.path(), {"--help"}, kGerman);
  const Outcome english = run(folder.path(), {"--help"}, kEnglish);
  EXPECT_EQ(german.status, 0);
  EXPECT_EQ(english.status, 0);
  EXPECT_EQ(german.out, helpText());  // this process speaks German: texts.h
  {
    const InLanguage inEnglish(scan::Language::kEnglish);
    EXPECT_EQ(english.out, helpText());
  }
  EXPECT_TRUE(german.out.starts_with("Aufruf: typwacht")) << german.out;
  EXPECT_TRUE(english.out.starts_with("Usage: typwacht")) << english.out;
  // The version line is the same in every language.
  EXPECT_EQ(run(folder.path(), {"--version"}, kGerman).out, run(folder.path(), {"--version"}, kEnglish).out);
}

// The classic run is the DOS program's: German, byte for byte, whatever
// the locale asks for, and it does the same to the folder.
TEST(LanguageOfTheProgram, TheClassicRunIsGermanInEveryLocale) {
  const std::vector<std::string> locales[] = {{"LANG=C"}, {"LANGUAGE=en", "LANG=en_US.UTF-8"}, kGerman};
  for (const std::vector<std::string>& locale : locales) {
    TempFolder folder;
    folder.write("urlaub.jpg", gifBytes());
    folder.write("notiz.gif", "nur ein Text");
    folder.write("leer.jpeg", "");
    folder.write("strand.jpg", jfifBytes());
    const Outcome classic = run(folder.path(), {}, locale);
    EXPECT_EQ(classic.status, 0) << locale.back();
    EXPECT_EQ(classic.out, kBanner + kProgress +
                               "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n"
                               "notiz.gif           ???   *** was ist das denn??? ***Dateityp falsch ausgezeichnet!\r\n"
                               "4 Dateien (GIFs: 1, JPGs: 1), davon wurden 2 Dateien korrigiert.\r\n")
        << locale.back();
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"notiz.gif", "strand.jpg", "urlaub.gif"})) << locale.back();
  }
}

}  // namespace
}  // namespace tw
