// The built typwacht with arguments: help and version are answered, an
// unknown option is a usage error, a dry run of the extended check only
// reports, and in each case the folder it was started in stays exactly as
// it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "run/arguments.h"

namespace tw {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
const std::string kTextEol = "\r\n";
#else
constexpr char kSeparator = '/';
const std::string kTextEol = "\n";
#endif

using namespace tw::testing;

// Every entry below `folder` by its relative path: a file's bytes, or
// "<folder>" for a folder.
std::map<std::string, std::string> snapshot(const TempFolder& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder.path())) {
    const std::string name = fs::relative(e.path(), folder.path()).string();
    entries[name] = e.is_directory() ? "<folder>" : folder.read(name);
  }
  return entries;
}

// A folder that any run would change: a GIF named .jpg is renamed, an empty
// picture deleted, and listing files come and go.
void fillWithWork(const TempFolder& folder) {
  folder.write("urlaub.jpg", gifBytes());
  folder.write("leer.jpg", "");
  folder.write("notiz.txt", "Einkaufsliste");
  fs::create_directory(folder / "bilder");
  folder.write("bilder/strand.gif", jfifBytes());
}

Outcome runWith(const TempFolder& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TYPWACHT_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runIn(folder.path(), argv, environmentWith({{"COMSPEC", ""}}), kRunLimit, /*collectErrors=*/true);
}

TEST(Arguments, HelpVersionUsageErrorsAndADryRunLeaveTheFolderAsItWas) {
  enum Answer { kHelp, kVersion, kUsageError, kDryRun };
  static const struct {
    std::vector<std::string> arguments;
    Answer answer;
  } cases[] = {
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--version"}, kVersion},
      {{"--help", "bilder"}, kHelp},
      {{"-x"}, kUsageError},
      {{"bilder", "--bunt"}, kUsageError},
      {{"-j", "0", "bilder"}, kUsageError},
      {{"-n"}, kDryRun},
      {{"-nr", "--delete-empty"}, kDryRun},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += " [" + a + "]";
    SCOPED_TRACE(line);
    TempFolder folder;
    fillWithWork(folder);
    const auto before = snapshot(folder);

    const Outcome run = runWith(folder, c.arguments);

    ASSERT_FALSE(run.killed);
    EXPECT_EQ(snapshot(folder), before);
    for (const char* work : {"tw-gif.txt", "tw-jpeg.txt", "tw-jpg.txt", "typwacht.qua"})
      EXPECT_FALSE(folder.exists(work)) << work;
    switch (c.answer) {
      case kHelp:
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, helpText());
        EXPECT_EQ(run.err, "");
        break;
      case kVersion:
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(kBannerVersion) + kTextEol);
        EXPECT_EQ(run.err, "");
        break;
      case kUsageError:
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("typwacht: ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        break;
      case kDryRun:
        // The GIF named .jpg would be renamed: something would change.
        EXPECT_EQ(run.status, 1);
        // The path as the system writes it: .\urlaub.gif on Windows.
        EXPECT_NE(run.out.find(std::string("urlaub.jpg: GIF, w\u00FCrde umbenannt in .") + kSeparator + "urlaub.gif"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.err, "");
        break;
    }
  }
}

// The help describes both faces, with examples, and where to read more.
TEST(Arguments, HelpDescribesBothFacesAndTheManualPage) {
  TempFolder folder;
  const Outcome run = runWith(folder, {"--help"});
  EXPECT_EQ(run.status, 0);
  const std::string usage = "Aufruf: typwacht" + kTextEol;
  const std::string manual = "man typwacht" + kTextEol;
  for (const char* part :
       {usage.c_str(), "*.jpg", "aktuellen Ordner", "Ohne Argumente", "--dry-run", "--recursive",
        "--json", "--hidden", "--delete-empty", "--jobs", "typwacht -n ~/Bilder", "--version", manual.c_str()})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing in:\n" << run.out;
  EXPECT_TRUE(folder.names().empty());
}

// "--" alone ends the options before none: the plain run.
TEST(Arguments, ALoneEndOfOptionsIsThePlainRun) {
  TempFolder folder;
  fillWithWork(folder);
  const Outcome run = runWith(folder, {"--"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kBanner + kProgress +
                         "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n"
                         "2 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"bilder", "notiz.txt", "urlaub.gif"}));
}

}  // namespace
}  // namespace tw
