// The built typwacht-cmd listing real temporary folders: DIR's exact bytes,
// its patterns, the redirection and the way the command text is handed in.
#include <gtest/gtest.h>

#include <chrono>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

const std::vector<std::string> kUtc = environmentWith({{"TZ", "UTC"}});

Outcome command(const TempFolder& folder, const std::string& text) {
  return runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", text}, kUtc);
}

void setTime(const fs::path& path, int year, int month, int day, int hour, int minute) {
  using namespace std::chrono;
  const sys_days date = year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                       std::chrono::day(static_cast<unsigned>(day))};
  const sys_seconds time = date + hours(hour) + minutes(minute);
#ifdef _WIN32
  // The C runtime sets no time on a folder.
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.time_since_epoch().count()) + 11'644'473'600ULL) * 10'000'000ULL;
  const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const HANDLE file = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  const bool set = SetFileTime(file, nullptr, &when, &when);
  CloseHandle(file);
  ASSERT_TRUE(set) << path;
#else
  std::error_code ec;
  fs::last_write_time(path, file_clock::from_sys(time), ec);
  ASSERT_FALSE(ec) << path;
#endif
}

// The folders' totals line: the count, then free bytes that change between
// runs, so only their form is checked.
bool isFoldersLine(const std::string& line, const std::string& count) {
  const std::string head = " " + count + " Verzeichnis(se) ";
  const std::string tail = " Bytes frei\r\n";
  const std::size_t at = line.find(head);
  if (at == std::string::npos || line.find_first_not_of(' ') != at + 1 ||
      line.size() < at + head.size() + tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string number = line.substr(at + head.size(), line.size() - tail.size() - at - head.size());
  const std::size_t digits = number.find_first_not_of(' ');
  return digits != std::string::npos && number.find_first_not_of("0123456789.", digits) == std::string::npos &&
         number.back() != '.';
}

const std::string kFolderLine = "\r\n Datenträger in Laufwerk C: hat keine Bezeichnung\r\n Verzeichnis von C:";

// The header of a listing, its folder line shortened to "<folder>": a
// POSIX folder is shown on drive C: in its DOS short form, whose aliases
// change as other folders come and go beside the test's (its own test is
// DirHeader.ShowsTheFolderInItsDosShortForm). A Windows path is the
// volume's own and has its own drive.
std::string header(const TempFolder&) {
#ifdef _WIN32
  return "\r\n Datenträger in Laufwerk <drive> hat keine Bezeichnung\r\n Verzeichnis von <folder>\r\n\r\n";
#else
  return kFolderLine + "<folder>\r\n\r\n";
#endif
}

// `out` with the folder line shortened as header() shows it, when the line
// holds the short form of a folder: no space, no control byte.
std::string shortened(std::string out) {
#ifdef _WIN32
  const std::size_t drive = out.find("Laufwerk ");
  if (drive != std::string::npos) out.replace(drive + 9, 2, "<drive>");
  const std::size_t from = out.find("Verzeichnis von ");
  const std::size_t end = from == std::string::npos ? from : out.find("\r\n", from);
  if (end != std::string::npos) out.replace(from + 16, end - from - 16, "<folder>");
  return out;
#else
  if (!out.starts_with(kFolderLine)) return out;
  const std::size_t end = out.find("\r\n", kFolderLine.size());
  if (end == std::string::npos) return out;
  const std::string_view shown(out.data() + kFolderLine.size(), end - kFolderLine.size());
  for (const char c : shown)
    if (c == ' ' || static_cast<unsigned char>(c) < 0x20) return out;
  return out.replace(kFolderLine.size(), shown.size(), "<folder>");
#endif
}

// A small folder with fixed times: three pictures and a sub-folder.
class DirListing : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("urlaub.jpg", std::string(12345, 'u'));
    folder_.write("beach day.gif", std::string(1234, 'b'));
    folder_.write("bild.jpeg", "jj");
    fs::create_directory(folder_ / "album");
    folder_.write("album/inside.gif", "not listed");
    setTime(folder_ / "urlaub.jpg", 2026, 12, 22, 11, 37);
    setTime(folder_ / "beach day.gif", 2027, 1, 3, 8, 5);
    setTime(folder_ / "bild.jpeg", 1999, 7, 9, 0, 0);
    setTime(folder_ / "album", 2026, 12, 22, 23, 59);
  }
  // The line with the alias the volume gives the file: the one the DOS view
  // generates on POSIX, the volume's own on Windows (Wine makes its own).
  std::string aliased(std::string line, const std::string& name) const {
#ifdef _WIN32
    const std::wstring path = (folder_ / name).wstring();
    std::wstring shortPath(32768, L'\0');
    shortPath.resize(GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size())));
    std::string alias = utf8Name(fs::path(shortPath));
    for (char& c : alias) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t dot = alias.rfind('.');
    std::string base = alias.substr(0, dot), extension = dot == std::string::npos ? "" : alias.substr(dot + 1);
    base.resize(8, ' ');
    extension.resize(3, ' ');
    line.replace(0, 12, base + ' ' + extension);
#else
    (void)name;
#endif
    return line;
  }
  std::string beach() const { return aliased(kBeachLine, "beach day.gif"); }
  std::string bild() const { return aliased(kBildLine, "bild.jpeg"); }

  static inline const std::string kBeachLine = "BEACHD~1 GIF         1.234  03.01.27   8:05 beach day.gif\r\n";
  static inline const std::string kBildLine = "BILD~1   JPE             2  09.07.99   0:00 bild.jpeg\r\n";
  TempFolder folder_;
};

const std::string kAlbum = "ALBUM          <DIR>        22.12.26  23:59 album\r\n";
const std::string kUrlaub = "URLAUB   JPG        12.345  22.12.26  11:37 urlaub.jpg\r\n";

TEST_F(DirListing, ListsTheMatchingEntriesInDirOrderWithTotals) {
  const std::string kBeach = beach(), kBild = bild();
  const struct {
    const char* text;
    std::string lines;
    const char* files;  // the totals' first line
    const char* folders;
  } cases[] = {
      {"dir", kAlbum + kBeach + kBild + kUrlaub, "         3 Datei(en)         13.581 Bytes\r\n", "1"},
      {"DIR *.*", kAlbum + kBeach + kBild + kUrlaub, "         3 Datei(en)         13.581 Bytes\r\n", "1"},
      {"dir *.jpg", kUrlaub, "         1 Datei(en)         12.345 Bytes\r\n", "0"},
      {"dir *.GIF", kBeach, "         1 Datei(en)          1.234 Bytes\r\n", "0"},
      {"dir *.jpeg", kBild, "         1 Datei(en)              2 Bytes\r\n", "0"},
      // Fits 8.3: the alias BILD~1.JPE matches too.
      {"dir *.jpe", kBild, "         1 Datei(en)              2 Bytes\r\n", "0"},
#ifndef _WIN32
      {"dir beachd~1.gif", kBeach, "         1 Datei(en)          1.234 Bytes\r\n", "0"},
#endif
      {"dir a*", kAlbum, "         0 Datei(en)              0 Bytes\r\n", "1"},
  };
  for (const auto& c : cases) {
    const Outcome run = command(folder_, c.text);
    EXPECT_EQ(run.status, 0) << c.text;
    const std::string head = header(folder_) + c.lines + c.files;
    const std::string out = shortened(run.out);
    ASSERT_GE(out.size(), head.size()) << c.text << "\n" << run.out;
    EXPECT_EQ(out.substr(0, head.size()), head) << c.text;
    EXPECT_TRUE(isFoldersLine(out.substr(head.size()), c.folders)) << c.text << "\n" << run.out;
  }
}

TEST_F(DirListing, NothingMatchingGivesTheHeaderAndNoTotals) {
  for (const char* text : {"dir *.png", "dir *.jpeg.x", "dir ../*", "dir inside.gif"}) {
    const Outcome run = command(folder_, text);
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(shortened(run.out), header(folder_) + "Datei nicht gefunden\r\n") << text;
  }
}

TEST_F(DirListing, RedirectionWritesTheListingIntoTheFolderOrNowhere) {
  const Outcome toFile = command(folder_, "dir *.jpg >tw-gif.txt");
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(shortened(folder_.read("tw-gif.txt")).substr(0, header(folder_).size() + kUrlaub.size()),
            header(folder_) + kUrlaub);

  // An existing file is emptied first, also when named in another case.
  folder_.write("LISTE.TXT", std::string(100000, 'x'));
  EXPECT_EQ(command(folder_, "dir *.gif >liste.txt").status, 0);
  const std::vector<std::string> names = folder_.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "liste.txt"), 0);
  EXPECT_EQ(shortened(folder_.read("LISTE.TXT")).substr(0, header(folder_).size() + beach().size()),
            header(folder_) + beach());
  EXPECT_EQ(folder_.read("LISTE.TXT").find("xxxx"), std::string::npos);

  const Outcome discarded = command(folder_, "dir *.jpg >NUL");
  EXPECT_EQ(discarded.status, 0);
  EXPECT_EQ(discarded.out, "");
  EXPECT_FALSE(folder_.exists("NUL"));
  EXPECT_FALSE(folder_.exists("nul"));
}

TEST_F(DirListing, RedirectionNeverFollowsALink) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine shows a link of the build machine as the file it points to";
#endif
  TempFolder outside;
  outside.write("ziel.txt", "keep");
  fs::create_symlink(outside / "ziel.txt", folder_ / "link.txt");
  // The link gives way to a new file of the folder, which gets the listing.
  const Outcome run = command(folder_, "dir *.jpg >link.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder_ / "link.txt")));
  EXPECT_NE(folder_.read("link.txt").find("URLAUB"), std::string::npos);
  EXPECT_EQ(outside.read("ziel.txt"), "keep");
}

TEST(DirHeader, ControlBytesOfTheFolderNameShowAsUnderscores) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder name holds no control byte";
#endif
  TempFolder around;
  const fs::path folder = around /
                          "a\r\nb\x1A"
                          "c\td";
  ASSERT_TRUE(fs::create_directory(folder));
  const Outcome run = runIn(folder, {TYPWACHT_CMD_BIN, "/C", "dir"}, kUtc);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(shortened(run.out), kFolderLine + "<folder>\r\n\r\nDatei nicht gefunden\r\n") << run.out;
  EXPECT_NE(run.out.find("\\A__B_C~1\r\n"), std::string::npos) << run.out;
}

// The folder line shows each part of the path as its alias among its
// siblings, as the DOS prompt did: no space and no control byte of a folder
// name reaches it, so it never reads as an entry line (a folder "my pics"
// holding a folder "x.jpg" would otherwise make it one, in every listing).
TEST(DirHeader, ShowsTheFolderInItsDosShortForm) {
#ifdef _WIN32
  // The volume's own short names (Wine makes its own): the folder line
  // holds no space, and the run's listing no line made up of it.
  TempFolder around;
  ASSERT_TRUE(fs::create_directories(around / "my pics" / "x.jpg"));
  const Outcome run = runIn(around / "my pics" / "x.jpg", {TYPWACHT_CMD_BIN, "/C", "dir *.jpg"}, kUtc);
  const std::size_t line = run.out.find("Verzeichnis von ");
  ASSERT_NE(line, std::string::npos) << run.out;
  const std::string shown = run.out.substr(line + 16, run.out.find("\r\n", line) - line - 16);
  EXPECT_EQ(shown.find(' '), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\\X.JPG") || shown.ends_with("\\x.jpg")) << shown;
#else
  TempFolder around;
  ASSERT_TRUE(fs::create_directories(around / "my pics" / "x.jpg"));
  ASSERT_TRUE(fs::create_directory(around / "mypics~1"));  // takes MYPICS~1 as a valid 8.3 name
  ASSERT_TRUE(fs::create_directory(around / "Bilder"));
  static const struct {
    const char* folder;
    const char* shown;
  } cases[] = {
      {"my pics/x.jpg", "\\MYPICS~2\\X.JPG"},
      {"mypics~1", "\\MYPICS~1"},
      {"Bilder", "\\BILDER"},
  };
  for (const auto& c : cases) {
    const Outcome run = runIn(around / c.folder, {TYPWACHT_CMD_BIN, "/C", "dir *.jpg"}, kUtc);
    EXPECT_EQ(shortened(run.out), kFolderLine + "<folder>\r\n\r\nDatei nicht gefunden\r\n") << run.out;
    EXPECT_NE(run.out.find(std::string(c.shown) + "\r\n"), std::string::npos) << run.out;
  }
#endif
}

TEST_F(DirListing, CommandTextFromOneOrSeveralArguments) {
  const std::string expected = shortened(command(folder_, "dir *.jpg").out);
  ASSERT_NE(expected.find(kUrlaub), std::string::npos);
  static const struct {
    std::vector<std::string> args;
  } cases[] = {{{"/c", "dir *.jpg"}}, {{"/C", "dir", "*.jpg"}}, {{"/C", "  dIr   *.JPG  "}}};
  for (const auto& c : cases) {
    std::vector<std::string> argv{TYPWACHT_CMD_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome run = runIn(folder_.path(), argv, kUtc);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.args);
    // The free space may change between runs; the entries may not.
    EXPECT_EQ(shortened(run.out).substr(0, expected.rfind("Datei(en)")), expected.substr(0, expected.rfind("Datei(en)")))
        << ::testing::PrintToString(c.args);
  }
}

TEST(CommandInterpreter, UnknownCommandsAndMissingSwitch) {
  TempFolder folder;
  static const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"/C", "del *.*"}, "Befehl oder Dateiname nicht gefunden\r\n"},
      {{"/C", "dir.exe"}, "Befehl oder Dateiname nicht gefunden\r\n"},
      {{"/C", "format c: >nul"}, ""},
      {{"dir"}, "Aufruf: typwacht-cmd /C BEFEHL\r\n"},
      {{}, "Aufruf: typwacht-cmd /C BEFEHL\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{TYPWACHT_CMD_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome run = runIn(folder.path(), argv, kUtc);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(folder.names().empty());
}

}  // namespace
}  // namespace tw
