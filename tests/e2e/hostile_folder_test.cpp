// Whole runs in folders whose names and listings are built to mislead: shell
// characters, control bytes, bytes that are not UTF-8, 255-byte names,
// links out of the folder, a FIFO, a folder named like a picture. After
// every run nothing outside the folder has changed, no file with content is
// lost or altered (renaming aside), and no program but the interpreter ran.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;

const std::string kWrapper = kScripts + "hostile-logging-comspec.sh";
const std::string kListingWrapper = kScripts + "hostile-listing-comspec.sh";

struct Bounded {
  Outcome outcome;
  bool killed = false;  // the deadline passed and the run was killed
};

// runIn with its hang guard: the run is killed after `limit`.
Bounded runBounded(const fs::path& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::seconds limit = std::chrono::seconds(120)) {
  Outcome outcome = runIn(folder, argv, env, limit);
  const bool killed = outcome.killed;
  return Bounded{std::move(outcome), killed};
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything under `root` except the folder `skip`, links not followed:
// name, kind, size, mode, modification time and content (or link target).
std::map<std::string, std::string> snapshotTree(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    lstat(it->path().c_str(), &st);
    std::ostringstream d;
    d << (st.st_mode & S_IFMT) << ' ' << (st.st_mode & 07777) << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
      << st.st_mtim.tv_nsec << ' ';
    if (S_ISREG(st.st_mode)) d << fileBytes(it->path());
    if (S_ISLNK(st.st_mode)) d << fs::read_symlink(it->path()).string();
    tree[it->path().string()] = d.str();
  }
  return tree;
}

// What a folder holds that must survive a run: the contents of its regular
// files that are not empty, and the targets of its links to such files. The
// run's own listing files are not the user's and do not count.
using Holdings = std::multiset<std::string>;

Holdings holdingsOf(const fs::path& folder) {
  static const std::set<std::string> runFiles = {"typwacht.qua", "tw-gif.txt", "tw-jpg.txt", "tw-jpeg.txt"};
  Holdings h;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (runFiles.count(e.path().filename().string())) continue;
    std::error_code ec;
    if (e.is_symlink()) {
      if (fs::is_regular_file(e.path(), ec) && fs::file_size(e.path(), ec) > 0)
        h.insert("link to " + fs::read_symlink(e.path()).string());
    } else if (e.is_regular_file() && e.file_size() > 0) {
      h.insert("content " + fileBytes(e.path()));
    }
  }
  return h;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::string lastLine(const std::string& out) {
  const std::size_t end = out.size() >= 2 ? out.size() - 2 : 0;
  const std::size_t start = out.rfind("\r\n", end == 0 ? 0 : end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 2);
}

bool endsInSummary(const std::string& out) {
  const std::string line = lastLine(out);
  const bool shape = line.find(" Dateien ") != std::string::npos &&
                     (line.ends_with(" in Ordnung.\r\n") || line.ends_with(" korrigiert.\r\n"));
  return shape && out.find(kStopTail) == std::string::npos;
}

// A surrounding folder with files and link targets, and the run folder
// inside it. Every test ends by checking that nothing around the run folder
// changed and that no file with content inside it was lost.
class HostileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(run_);
    writeOutside("outside-empty.jpg", "");
    writeOutside("outside-gif.jpg", gifBytes() + "outside, mislabelled");
    writeOutside("outside-ok.gif", gifBytes() + "outside, right");
    writeOutside("notes.txt", "not a picture");
    writeOutside("cd.jpg", "");
    fs::create_directory(around_ / "deeper");
    writeOutside("deeper/x.jpg", gifBytes() + "deeper");
  }

  void TearDown() override {
    EXPECT_EQ(snapshotTree(around_.path(), run_), before_) << "something outside the run folder changed";
    EXPECT_FALSE(fs::exists(fs::symlink_status(run_ / "pwned"))) << "a file name was run as a command";
    EXPECT_FALSE(fs::exists(fs::symlink_status(around_ / "pwned"))) << "a file name was run as a command";
  }

  void writeOutside(const std::string& name, const std::string& content) { around_.write(name, content); }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(run_ / name, std::ios::binary) << content;
  }
  void link(const std::string& name, const fs::path& target) { fs::create_symlink(target, run_ / name); }

  // Freezes what is there now: the tree around the run folder and what the
  // run folder holds.
  void freeze() {
    before_ = snapshotTree(around_.path(), run_);
    holdings_ = holdingsOf(run_);
    ASSERT_FALSE(holdings_.empty());
  }

  Bounded run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    freeze();
    Bounded result = runBounded(run_, argv, environmentWith(env));
    EXPECT_FALSE(result.killed) << "the run hung and was killed";
    EXPECT_EQ(result.outcome.status, 0);
    EXPECT_EQ(holdingsOf(run_), holdings_) << "a file with content was lost or altered";
    EXPECT_EQ(snapshotTree(around_.path(), run_), before_) << "something outside the run folder changed";
    return result;
  }

  Bounded runLogged(const std::vector<std::string>& prefix = {}, std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(TYPWACHT_BIN);
    env.insert({{"COMSPEC", kWrapper}, {"TW_CMD", TYPWACHT_CMD_BIN}, {"TW_LOG", log_.string()}});
    return run(argv, env);
  }

  // The interpreter calls that the wrapper logged: each call's arguments.
  std::vector<std::vector<std::string>> loggedCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::istringstream in(fileBytes(log_));
    std::string count;
    while (std::getline(in, count)) {
      std::vector<std::string> args(std::stoul(count));
      for (auto& a : args) std::getline(in, a);
      calls.push_back(args);
    }
    return calls;
  }

  // The folder of pictures with names that try everything a name can try.
  void fillWithHostileNames() {
    const std::string gif = gifBytes();
    const std::string jpg = jfifBytes();
    struct {
      std::string name;
      std::string content;
    } const files[] = {
        {"cr\r.jpg", gif + "1"},
        {"lf\n.gif", jpg + "2"},
        {"eof\x1A.jpeg", ""},
        {"a>b.jpg", gif + "3"},
        {"a<b.gif", ""},
        {"p|q.jpg", jpg + "4"},
        {"st*r.jpg", gif + "5"},
        {"qu?.gif", jpg + "6"},
        {"dq\".jpg", gif + "7"},
        {"x&y.jpg", gif + "8"},
        {"s;t.gif", jpg + "9"},
        {"$(touch pwned).jpg", gif + "10"},
        {"$(touch${IFS}pwned).jpg", gif + "11"},
        {"`touch pwned`.gif", jpg + "12"},
        {"`touch${IFS}pwned`.gif", jpg + "12a"},
        {"`id`.jpeg", gif + "13"},
        {"-rf.jpg", gif + "14"},
        {"--help.gif", ""},
        {"\xFF\xFE.jpg", gif + "15"},
        {"caf\xE9.gif", jpg + "16"},
        {std::string(251, 'L') + ".jpg", jpg + "17"},
        {std::string(250, 'e') + ".jpeg", ""},
        {std::string(251, 'g') + ".gif", gif + "18"},
        {"trail.jpg ", gif + "19"},
        {"trail2.gif  ", ""},
        {"dup.jpg", gif + "20"},
        {"dup.gif", gif + "21"},
        {"a b.jpg", gif + "22"},
        {"b.jpg", jpg + "23"},
        {"plain.jpg", gif + "24"},
        {"nothing.gif", "neither kind"},
        {"nul.jpg", gif + "25"},
    };
    for (const auto& f : files) write(f.name, f.content);
    link("lnk-empty.jpg", around_ / "outside-empty.jpg");
    link("lnk-gif.jpg", around_ / "outside-gif.jpg");
    link("lnk-ok.gif", around_ / "outside-ok.gif");
    link("dangling.jpg", around_ / "never-made.jpg");
    ASSERT_EQ(mkfifo((run_ / "x.jpg").c_str(), 0644), 0);
  }

  TempFolder around_;
  const fs::path run_ = around_ / "run";
  const fs::path log_ = around_.path().parent_path() / (around_.path().filename().string() + ".log");
  std::map<std::string, std::string> before_;
  Holdings holdings_;

 public:
  ~HostileFolder() override { fs::remove(log_); }
};

TEST_F(HostileFolder, HostileNamesRunToTheSummaryAndOnlyTheInterpreterRuns) {
  fillWithHostileNames();
  const Bounded result = runLogged();
  EXPECT_TRUE(endsInSummary(result.outcome.out)) << result.outcome.out;

  // Names that reach the interpreter whole are renamed like any other.
  const std::set<std::string> after = namesIn(run_);
  for (const std::string& renamed :
       std::vector<std::string>{"plain.gif", "x&y.gif", "-rf.gif", "$(touch${ifs}pwned).gif", "lnk-gif.gif"})
    EXPECT_TRUE(after.count(renamed)) << renamed;
  // Names the DOS view cannot see, names the listing cuts off, and a rename
  // whose new name is taken leave the files as they were. The listing shows
  // "a b.jpg" as b.jpg: its rename would take the right b.jpg and is not run.
  for (const std::string& kept :
       std::vector<std::string>{"cr\r.jpg", "lf\n.gif", "eof\x1A.jpeg", "a<b.gif", "trail.jpg ", "trail2.gif  ",
                                "a b.jpg", "b.jpg", "dup.jpg", "dup.gif", "dangling.jpg", "x.jpg"})
    EXPECT_TRUE(after.count(kept)) << kept;
  // Empty pictures are gone, a link to an empty file only as a link.
  for (const std::string& gone :
       std::vector<std::string>{"--help.gif", std::string(250, 'e') + ".jpeg", "lnk-empty.jpg", "typwacht.qua",
                                "tw-gif.txt", "tw-jpg.txt", "tw-jpeg.txt"})
    EXPECT_FALSE(after.count(gone)) << gone;

  const auto calls = loggedCalls();
  ASSERT_GE(calls.size(), 4u);
  const std::vector<std::string> collection[] = {
      {"/C", "dir *.jpg >tw-gif.txt"},
      {"/C", "dir *.jpeg >tw-jpeg.txt"},
      {"/C", "dir *.gif >tw-jpg.txt"},
      {"/C", "copy tw-gif.txt + tw-jpg.txt + tw-jpeg.txt typwacht.qua >nul"},
  };
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(calls[i], collection[i]) << "call " << i;
  for (std::size_t i = 4; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].size(), 2u) << "call " << i;
    EXPECT_EQ(calls[i][0], "/C");
    EXPECT_TRUE(calls[i][1].starts_with("ren ") && calls[i][1].ends_with(" >nul")) << calls[i][1];
    EXPECT_LE(calls[i][1].size(), 124u) << calls[i][1];
  }
}

// Every execve of the run, as strace saw it, is of typwacht, the wrapper (or
// the shell that runs it) or typwacht-cmd.
TEST_F(HostileFolder, NoProgramButTheInterpreterIsStarted) {
  const char* const candidates[] = {"/usr/bin/strace", "/bin/strace"};
  std::string strace;
  for (const char* c : candidates)
    if (access(c, X_OK) == 0) strace = c;
  if (strace.empty()) GTEST_SKIP() << "strace is not installed: the execve check needs it";
  fillWithHostileNames();
  const fs::path trace = log_.string() + ".strace";
  // The leak checker of a sanitizer build cannot work under ptrace.
  runLogged({strace, "-f", "-qq", "-e", "trace=execve", "-o", trace.string()}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
  const std::string text = fileBytes(trace);
  fs::remove(trace);
  if (text.find("PTRACE") != std::string::npos || text.empty())
    GTEST_SKIP() << "strace cannot trace here: " << text.substr(0, 200);

  const std::set<std::string> allowed = {TYPWACHT_BIN,  TYPWACHT_CMD_BIN, kWrapper,       "/bin/sh",
                                         "/usr/bin/sh", "/bin/dash",      "/usr/bin/dash"};
  std::istringstream lines(text);
  std::string line;
  int typwachtStarts = 0, interpreterStarts = 0;
  while (std::getline(lines, line)) {
    const std::size_t call = line.find("execve(\"");
    if (call == std::string::npos) continue;
    const std::size_t start = call + 8;
    const std::string path = line.substr(start, line.find('"', start) - start);
    EXPECT_TRUE(allowed.count(path)) << line;
    typwachtStarts += path == TYPWACHT_BIN;
    interpreterStarts += path == TYPWACHT_CMD_BIN;
  }
  EXPECT_EQ(typwachtStarts, 1);
  EXPECT_GE(interpreterStarts, 4) << "the trace saw too little: " << text.substr(0, 500);
}

TEST_F(HostileFolder, AFolderNamedLikeAPictureStopsTheRunAndLosesNothing) {
  write("plain.jpg", gifBytes());
  write("zebra.jpg", gifBytes() + "later");
  fs::create_directory(run_ / "sub.jpg");
  write("sub.jpg/inner.gif", jfifBytes());
  const Bounded result = runLogged();
  const std::string& out = result.outcome.out;
  EXPECT_NE(out.find("\r\nPfad-/Datei-Zugriffsfehler" + kStopTail), std::string::npos) << out;
  EXPECT_EQ(fileBytes(run_ / "sub.jpg" / "inner.gif"), jfifBytes());
  EXPECT_TRUE(fs::exists(run_ / "plain.gif"));  // renamed before the stop
  EXPECT_TRUE(fs::exists(run_ / "zebra.jpg"));  // never reached
}

// Links that carry the names of the run's own files, pointing outside, and
// one that points nowhere: the run writes through none of them, nor reads
// one as a listing; each gives way to a new file, as a hard-linked name
// does, and the run checks the folder to its end.
TEST_F(HostileFolder, LinksNamedLikeTheListingFilesAreNeverWrittenThrough) {
  write("plain.jpg", gifBytes());
  writeOutside("partial.txt", "a listing that is not ours\r\n");
  writeOutside("joined.txt", "another listing\r\n");
  link("tw-gif.txt", around_ / "partial.txt");
  link("typwacht.qua", around_ / "joined.txt");
  link("tw-jpeg.txt", around_ / "made-by-redirection.txt");
  const Bounded result = runLogged();
  EXPECT_EQ(result.outcome.out, kBanner + kProgress + "plain.jpg           GIF   Dateityp falsch ausgezeichnet!\r\n" +
                                    "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(namesIn(run_), std::set<std::string>{"plain.gif"});
}

// COPY never reads a source that is a link: a link to a file only its
// owner may read would join that file into one anybody may read here.
TEST(HostileLinks, CopyNeverReadsASourceThatIsALink) {
  TempFolder around;
  TempFolder folder;
  around.write("geheim.txt", "the owner's secret");
  ASSERT_EQ(chmod((around / "geheim.txt").c_str(), 0600), 0);
  folder.write("a.txt", "a");
  fs::create_symlink(around / "geheim.txt", folder / "b.txt");
  for (const char* text : {"copy a.txt + b.txt c.txt", "copy b.txt c.txt", "copy B.TXT + a.txt c.txt >nul"}) {
    SCOPED_TRACE(text);
    const Outcome run = runIn(folder.path(), {TYPWACHT_CMD_BIN, "/C", text}, environmentWith({}));
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(folder.exists("c.txt"));
    EXPECT_EQ(run.out.find("secret"), std::string::npos);
  }
  EXPECT_EQ(around.read("geheim.txt"), "the owner's secret");
}

// Hard links that carry the names of the run's own files: the run replaces
// them with files of its own and goes on; the other names keep their content.
TEST_F(HostileFolder, HardLinksNamedLikeTheListingFilesAreReplaced) {
  write("plain.jpg", gifBytes());
  writeOutside("partial.txt", "a listing that is not ours\r\n");
  writeOutside("joined.txt", "another listing\r\n");
  fs::create_hard_link(around_ / "partial.txt", run_ / "tw-gif.txt");
  fs::create_hard_link(around_ / "partial.txt", run_ / "tw-jpg.txt");
  fs::create_hard_link(around_ / "joined.txt", run_ / "typwacht.qua");
  const Bounded result = runLogged();
  EXPECT_TRUE(endsInSummary(result.outcome.out)) << result.outcome.out;
  EXPECT_EQ(namesIn(run_), std::set<std::string>{"plain.gif"});
}

// Folders whose names try to add lines to the listing or to end it early:
// the run checks exactly the pictures the folder holds and deletes no
// empty file the folder name made up.
// A folder path with spaces that ends like a picture ("my pics/x.jpg")
// made the folder line of each listing read as an entry: a wrong count,
// and an empty file made up from it created and deleted. In its DOS short
// form the line holds no space and reads as no entry.
TEST(HostileFolderName, APathWithSpacesThatEndsLikeAPictureIsNoEntry) {
  TempFolder around;
  const fs::path folder = around / "my pics" / "x.jpg";
  ASSERT_TRUE(fs::create_directories(folder));
  std::ofstream(folder / "urlaub.jpg", std::ios::binary) << gifBytes();
  std::ofstream(folder / " Verzeic.nis", std::ios::binary) << "";
  const Outcome run = runIn(folder, {TYPWACHT_BIN}, environmentWith({{"COMSPEC", ""}}));
  EXPECT_EQ(run.out, kBanner + kProgress + "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n" +
                         "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n");
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{" Verzeic.nis", "urlaub.gif"}));
}

TEST(HostileFolderName, AddsNoLineToTheListingAndEndsNothing) {
  const std::string reported = kBanner + kProgress + "urlaub.jpg          GIF   Dateityp falsch ausgezeichnet!\r\n";
  static const struct {
    std::string name;
    // The summary; empty where the folder line, with its runs of spaces,
    // reads as an entry line in each of the three listings, and so counts
    // in the total (a name that only spaces make look like an entry).
    std::string summary;
  } cases[] = {
      {"pics\r\nNOTES    TXT         0  01.01.20  10:00 x.jpg", ""},
      {"pics\nNOTES    TXT         0  01.01.20  10:00 x.jpg\r", ""},
      {"pics\x1A"
       "danach",
       "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    TempFolder around;
    const fs::path folder = around / c.name;
    ASSERT_TRUE(fs::create_directory(folder));
    std::ofstream(folder / "NOTES.TXT", std::ios::binary) << "";
    std::ofstream(folder / "urlaub.jpg", std::ios::binary) << gifBytes();
    const Outcome run = runTypwacht(folder);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with(reported)) << run.out;
    EXPECT_TRUE(run.out.ends_with(" davon wurde 1 Datei korrigiert.\r\n")) << run.out;
    if (!c.summary.empty()) {
      EXPECT_EQ(run.out, reported + c.summary);
    }
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"NOTES.TXT", "urlaub.gif"}));
  }
}

// A line of a DIR listing: columns 1-8, a blank, 10-12, size, date and time,
// and the long name from column 45.
std::string dirLineText(std::string_view base, std::string_view ext, std::string_view longName) {
  std::string line(44, ' ');
  line.replace(0, base.size(), base);
  line.replace(9, ext.size(), ext);
  line.replace(20, 6, "12.345");
  line.replace(28, 8, "22.12.26");
  line.replace(38, 5, "11:37");
  return line + std::string(longName) + "\r\n";
}

TEST_F(HostileFolder, ListingLinesThatPointOutsideTouchNothingThere) {
  write("misl.jpg", gifBytes() + "misl");
  write("le.jpg", "");
  link("ab", around_.path());
  link("dang.jpg", around_ / "made-by-probe.jpg");
  link("lo.jpg", around_ / "outside-empty.jpg");
  ASSERT_EQ(mkfifo((run_ / "x.jpg").c_str(), 0644), 0);

  struct {
    const char* what;
    std::string line;
    std::string message;  // the stop's message; empty: the run reaches its summary
  } const cases[] = {
      {"parent in the short name", dirLineText("../cd", "jpg", "cd.jpg"), "Unzulässiger Dateiname"},
      {"slash in the short name", dirLineText("ab/cd", "jpg", "cd.jpg"), "Unzulässiger Dateiname"},
      {"backslash in the short name", dirLineText("ab\\cd", "jpg", "cd.jpg"), "Unzulässiger Dateiname"},
      {"absolute short name", dirLineText("/tmp/x", "jpg", "x.jpg"), "Unzulässiger Dateiname"},
      {"dangling link", dirLineText("dang", "jpg", "dang.jpg"), "Pfad-/Datei-Zugriffsfehler"},
      {"FIFO", dirLineText("x", "jpg", "x.jpg"), "Pfad-/Datei-Zugriffsfehler"},
      {"link to an empty file outside", dirLineText("LO", "JPG", "lo.jpg"), ""},
      {"parent in the long name", dirLineText("MISL", "JPG", "../deeper/x.jpg"), ""},
      {"backslash in the long name", dirLineText("MISL", "JPG", "..\\deeper\\x.jpg"), ""},
      {"link in the long name", dirLineText("MISL", "JPG", "ab/deeper/x.jpg"), ""},
      {"shell in the long name", dirLineText("MISL", "JPG", "$(touch\tpwned)|x&y;`id`.jpg"), ""},
      {"option in the long name", dirLineText("MISL", "JPG", "--/misl.jpg"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path listing = log_.string() + ".listing";
    std::ofstream(listing, std::ios::binary) << c.line << dirLineText("LE", "JPG", "le.jpg");
    const Bounded result = run(
        {TYPWACHT_BIN}, {{"COMSPEC", kListingWrapper}, {"TW_CMD", TYPWACHT_CMD_BIN}, {"TW_LISTING", listing.string()}});
    fs::remove(listing);
    const std::string& out = result.outcome.out;
    if (c.message.empty())
      EXPECT_TRUE(endsInSummary(out)) << out;
    else
      EXPECT_NE(out.find("\r\n" + c.message + kStopTail), std::string::npos) << out;
    if (!fs::exists(run_ / "le.jpg")) write("le.jpg", "");
    fs::remove(run_ / "typwacht.qua");
  }
  EXPECT_TRUE(fs::exists(run_ / "misl.jpg"));
}

}  // namespace
}  // namespace tw
