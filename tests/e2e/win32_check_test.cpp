// The extended check of the Windows build under Wine, where it differs from
// POSIX: operands with umlauts come from the UTF-16 command line, paths are
// joined with '\', names Windows would take for devices are files, and
// lines end in CR LF (JSON Lines in LF).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

const std::string kJoerg = "J\xC3\xB6rg";
const std::string kStrasse = "Stra\xC3\x9F" "e";

Outcome check(const TempFolder& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TYPWACHT_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runIn(folder.path(), argv, environmentWith({{"COMSPEC", ""}}), kRunLimit, /*collectErrors=*/true);
}

TEST(Win32Check, OperandsWithUmlautsNameTheirFolderAndFile) {
  TempFolder folder;
  fs::create_directory(folder / kJoerg);
  folder.write(kJoerg + "/" + kStrasse + ".jpg", gifBytes());
  const Outcome dry = check(folder, {"-n", kJoerg});
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out.substr(0, dry.out.find('\n') + 1),
            kJoerg + "\\" + kStrasse + ".jpg: GIF, w\u00FCrde umbenannt in " + kJoerg + "\\" + kStrasse + ".gif\r\n");

  const Outcome run = check(folder, {kJoerg + "/" + kStrasse + ".jpg"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(folder.exists(kJoerg + "/" + kStrasse + ".gif"));
  EXPECT_EQ(folder.read(kJoerg + "/" + kStrasse + ".gif"), gifBytes());
}

// Without the \\?\ form of every path, Windows would open the devices NUL
// and COM1 here.
TEST(Win32Check, NamesOfDevicesAreFilesOfTheFolder) {
  TempFolder folder;
  for (const wchar_t* name : {L"nul.jpg", L"com1.gif"}) {
    const HANDLE file = CreateFileW((L"\\\\?\\" + (folder.path() / name).wstring()).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string png = "\x89PNG\r\n\x1A\n";
    DWORD written = 0;
    WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr);
    CloseHandle(file);
  }
  const Outcome run = check(folder, {"--json", "."});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find(R"({"path":".\\com1.gif","type":"png","action":"renamed","new_path":".\\com1.png"})" "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(R"({"path":".\\nul.jpg","type":"png","action":"renamed","new_path":".\\nul.png"})" "\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"com1.png", "nul.png"}));
  for (const wchar_t* name : {L"nul.png", L"com1.png"}) DeleteFileW((L"\\\\?\\" + (folder.path() / name).wstring()).c_str());
}

// cmd.exe leaves wildcards to the program: an unquoted operand with * or ?
// stands for the long names that match, in its folder as written; a quoted
// one, or one that matches nothing, stays as given and is missing.
TEST(Win32Check, WildcardsOfUnquotedOperandsMatchLongNamesOnly) {
  TempFolder folder;
  const std::string png = "\x89PNG\r\n\x1A\n";
  for (const char* name : {"a.jpg", "B.JPG", "x.jpeg", "y.jpgx", "notiz.txt"}) folder.write(name, png);
  fs::create_directory(folder / "Bilder");
  folder.write("Bilder/c.gif", png);
  folder.write("Bilder/" + kJoerg + ".gif", png);
  const Outcome run = check(folder, {"-n", "*.jpg", "Bilder\\?*.gif"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "B.JPG: PNG, w\u00FCrde umbenannt in B.PNG\r\n"
                     "a.jpg: PNG, w\u00FCrde umbenannt in a.png\r\n"
                     "Bilder\\" + kJoerg + ".gif: PNG, w\u00FCrde umbenannt in Bilder\\" + kJoerg + ".png\r\n"
                     "Bilder\\c.gif: PNG, w\u00FCrde umbenannt in Bilder\\c.png\r\n"
                     "Probelauf, gepr\u00FCft: 4 - in Ordnung: 0, w\u00FCrden umbenannt: 4, w\u00FCrden gel\u00F6scht: 0, "
                     "belassen: 0\r\n"
                     "Zum Ausf\u00FChren: typwacht B.JPG a.jpg Bilder\\" + kJoerg + ".gif Bilder\\c.gif\r\n");
  const Outcome quoted = check(folder, {"-n", "\"*.jpg\""});
  EXPECT_EQ(quoted.status, 2);
  EXPECT_EQ(quoted.err, "typwacht: \u201E*.jpg\u201C: nicht gefunden\r\n");
  const Outcome none = check(folder, {"-n", "*.webp"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "typwacht: \u201E*.webp\u201C: nicht gefunden\r\n");
}

// A Windows name holds no C0 control, but a C1 one it can: U+009B (CSI)
// would start a terminal sequence. It is never written raw: the text report
// quotes the name as PowerShell reads it back, JSON escapes it as \u009b.
TEST(Win32Check, AControlInANameIsNeverWrittenRaw) {
  TempFolder folder;
  folder.write("Steuer\xC2\x9B" "2J.jpg", "\x89PNG\r\n\x1A\n");
  const Outcome run = check(folder, {"-n"});
  EXPECT_EQ(run.out.find("\xC2\x9B"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            "\".\\Steuer`u{9B}2J.jpg\": PNG, w\u00FCrde umbenannt in \".\\Steuer`u{9B}2J.png\"\r\n");
  const Outcome json = check(folder, {"-n", "--json"});
  EXPECT_EQ(json.out.substr(0, json.out.find('\n') + 1),
            R"({"path":".\\Steuer\u009b2J.jpg","type":"png","action":"would-rename",)"
            R"("new_path":".\\Steuer\u009b2J.png"})" "\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"Steuer\xC2\x9B" "2J.jpg"});
}

}  // namespace
}  // namespace tw
