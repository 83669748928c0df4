// The extended check where only POSIX can show it: symbolic links and FIFOs
// named like pictures, modes that refuse reading or renaming, Ctrl-C as
// SIGINT, and standard output closed under it.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "e2e.h"

namespace tw {
namespace {

using namespace tw::testing;
using nlohmann::json;

Outcome check(const TempFolder& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TYPWACHT_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runIn(folder.path(), argv, environmentWith({}), kRunLimit, /*collectErrors=*/true);
}

const std::string kPng = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);

// typwacht started in `folder` with its standard output the write end of a
// pipe, which this test reads (or has closed).
class PipedTypwacht {
 public:
  PipedTypwacht(const TempFolder& folder, const std::vector<std::string>& arguments, bool closeReadEnd = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    if (closeReadEnd) close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!closeReadEnd) posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    std::vector<std::string> argv{TYPWACHT_BIN};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, TYPWACHT_BIN, &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    read_ = closeReadEnd ? -1 : fds[0];
  }
  ~PipedTypwacht() {
    if (read_ >= 0) close(read_);
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  PipedTypwacht(const PipedTypwacht&) = delete;
  PipedTypwacht& operator=(const PipedTypwacht&) = delete;

  bool started() const { return pid_ > 0; }
  void interrupt() const { kill(pid_, SIGINT); }
  // Reads what is there, at least one byte (blocking); false at the end.
  bool readSome(std::string& into) const {
    char buffer[4096];
    const ssize_t n = ::read(read_, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  std::string readAll(std::string into = {}) const {
    while (readSome(into)) {
    }
    return into;
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
  bool ended_ = false;
};

// Folders of more than 2,048 pictures each are probed on threads of their
// own, each with a table of descriptors of its own: with -j 4 every file is
// still reported once, in the walk's order, in the very rows of -j 1.
TEST(PosixExtendedCheck, LargeFoldersOnSeveralJobsAreReportedAsOnOne) {
  const std::string exif = std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif\x00\x00", 12);
  TempFolder folder;
  std::vector<std::string> paths;
  const auto fill = [&](const std::string& sub, int count) {
    if (!sub.empty()) fs::create_directory(folder / sub);
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%05d.%s", i, i % 4 == 0 ? "gif" : "jpg");
      const std::string relative = sub.empty() ? name : sub + "/" + name;
      folder.write(relative, i % 4 == 0 ? gifBytes() : i % 4 == 1 ? kPng : i % 4 == 2 ? exif : "Einkaufsliste");
      paths.push_back("./" + relative);
    }
  };
  fill("", 30);
  for (const char* sub : {"a", "b", "b/tief", "c"}) fill(sub, 2100);
  const Outcome alone = check(folder, {"-n", "-r", "-v", "-j", "1"});
  const Outcome jobs = check(folder, {"-n", "-r", "-v", "-j", "4"});
  EXPECT_EQ(jobs.status, 1);
  EXPECT_EQ(jobs.out, alone.out);
  std::vector<std::string> reported;
  for (std::size_t at = 0, end; (end = jobs.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string row = jobs.out.substr(at, end - at);
    if (row.starts_with("./")) reported.push_back(row.substr(0, row.find(':')));
  }
  EXPECT_EQ(reported, paths);
}

TEST(PosixExtendedCheck, LinksAndFifosNamedLikePicturesAreSkippedAndNeverFollowed) {
  TempFolder folder;
  folder.write("a.jpg", kPng);
  fs::create_symlink("a.jpg", folder / "link.jpg");
  fs::create_symlink("nirgends.jpg", folder / "dangling.jpg");
  ASSERT_EQ(mkfifo((folder / "fifo.jpg").c_str(), 0600), 0);
  fs::create_directory(folder / "echt");
  folder.write("echt/b.jpg", kPng);
  fs::create_directory_symlink("echt", folder / "verweis");

  const Outcome run = check(folder, {"-n", "-r", "-v"});
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.out,
            "./a.jpg: PNG, würde umbenannt in ./a.png\n"
            "./dangling.jpg: symbolischer Verweis, übersprungen\n"
            "./fifo.jpg: keine reguläre Datei, übersprungen\n"
            "./link.jpg: symbolischer Verweis, übersprungen\n"
            "./echt/b.jpg: PNG, würde umbenannt in ./echt/b.png\n"
            "Probelauf, geprüft: 2 - in Ordnung: 0, würden umbenannt: 2, würden gelöscht: 0, belassen: 0, "
            "übersprungen: 3\n");
  // Without -v skipped files are not listed; in JSON they are.
  EXPECT_EQ(check(folder, {"-n"}).out.find("link.jpg"), std::string::npos);
  const Outcome js = check(folder, {"-n", "--json"});
  EXPECT_NE(js.out.find(R"({"path":"./link.jpg","type":null,"action":"skipped","reason":"link"})"), std::string::npos)
      << js.out;

  // Links given as operands: one to a folder is followed, as find -H does;
  // one to a file, a dangling one and a FIFO are skipped as in the walk,
  // whatever the options (an empty file behind a link is never deleted).
  const Outcome operands = check(folder, {"-n", "verweis", "link.jpg"});
  EXPECT_EQ(operands.out,
            "verweis/b.jpg: PNG, würde umbenannt in verweis/b.png\n"
            "Probelauf, geprüft: 1 - in Ordnung: 0, würden umbenannt: 1, würden gelöscht: 0, belassen: 0, "
            "übersprungen: 1\n");
  folder.write("leer.jpg", "");
  fs::create_symlink("leer.jpg", folder / "leerlink.jpg");
  const Outcome skipped =
      check(folder, {"--json", "--delete-empty", "link.jpg", "dangling.jpg", "fifo.jpg", "leerlink.jpg"});
  EXPECT_EQ(skipped.status, 0) << skipped.out << skipped.err;
  EXPECT_EQ(skipped.err, "");
  std::vector<json> rows;
  for (std::size_t at = 0, end; (end = skipped.out.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(json::parse(skipped.out.substr(at, end - at)));
  ASSERT_EQ(rows.size(), 5u) << skipped.out;
  for (const auto& [row, name, reason] : std::vector<std::tuple<std::size_t, const char*, const char*>>{
           {0, "dangling.jpg", "link"}, {1, "fifo.jpg", "special"}, {2, "leerlink.jpg", "link"}, {3, "link.jpg", "link"}})
    EXPECT_EQ(rows[row], json({{"path", name}, {"type", nullptr}, {"action", "skipped"}, {"reason", reason}}));
  EXPECT_TRUE(folder.exists("leer.jpg"));
  EXPECT_TRUE(folder.exists("leerlink.jpg"));
}

TEST(PosixExtendedCheck, UnreadableFilesAndRefusedRenamesAreLeftWithTheirReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads and renames whatever the modes say";
  TempFolder folder;
  fs::create_directory(folder / "fest");
  folder.write("fest/a.jpg", kPng);
  folder.write("fest/b.jpg", "");
  folder.write("geheim.jpg", kPng);
  ASSERT_EQ(chmod((folder / "geheim.jpg").c_str(), 0), 0);
  ASSERT_EQ(chmod((folder / "fest").c_str(), 0555), 0);
  const Outcome run = check(folder, {"-r", "--delete-empty", "--json"});
  chmod((folder / "fest").c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  std::vector<json> lines;
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(json::parse(run.out.substr(at, end - at)));
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], json::parse(R"({"path": "./geheim.jpg", "type": null, "action": "left", "reason": "unreadable"})"));
  EXPECT_EQ(lines[1], json::parse(R"({"path": "./fest/a.jpg", "type": "png", "action": "left",
                                      "new_path": "./fest/a.png", "reason": "refused"})"));
  EXPECT_EQ(lines[2], json::parse(R"({"path": "./fest/b.jpg", "type": "empty", "action": "left", "reason": "refused"})"));
  EXPECT_EQ(lines[3]["summary"]["reasons"], json::parse(R"({"refused": 2, "unreadable": 1})"));
  EXPECT_TRUE(folder.exists("fest/a.jpg"));
  EXPECT_TRUE(folder.exists("fest/b.jpg"));
}

// As a user whom a folder's modes bind (as root, the user nobody): a folder
// that cannot be read, walked into or named as an operand, is a row of its
// own in the text and the JSON and leaves status 1; a missing operand is
// still status 2.
TEST(PosixExtendedCheck, AnUnreadableFolderIsARowOfItsOwnAndLeavesStatusOne) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  folder.write("a.png", kPng);
  fs::create_directory(folder / "privat");
  folder.write("privat/b.jpg", kPng);
  ASSERT_EQ(chmod((folder / "privat").c_str(), 0), 0);
  const auto asUser = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TYPWACHT_BIN};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runPrepared(folder.path(), argv, [] {
      dup2(open("/dev/null", O_WRONLY), 2);  // the missing operand's line is not this test's output
      return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
    });
  };
  const Outcome walk = asUser({"-r", "."});
  EXPECT_EQ(walk.status, 1);
  EXPECT_EQ(walk.out,
            "./privat: Ordner nicht lesbar (Zugriff verweigert), belassen\n"
            "Geprüft: 1 - in Ordnung: 1, umbenannt: 0, gelöscht: 0, belassen: 0, "
            "Ordner belassen: 1 (nicht lesbar: 1)\n");

  const Outcome operand = asUser({"--json", "privat", "a.png"});
  EXPECT_EQ(operand.status, 1);
  std::vector<json> lines;
  for (std::size_t at = 0, end; (end = operand.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(json::parse(operand.out.substr(at, end - at)));
  ASSERT_EQ(lines.size(), 3u) << operand.out;
  EXPECT_EQ(lines[0], json::parse(R"({"path": "privat", "type": null, "action": "left", "reason": "unreadable",
                                      "folder": true})"));
  EXPECT_EQ(lines[1], json::parse(R"({"path": "a.png", "type": "png", "action": "ok"})"));
  EXPECT_EQ(lines[2]["summary"]["folders_left"], 1);
  EXPECT_EQ(lines[2]["summary"]["reasons"], json::parse(R"({"unreadable": 1})"));

  EXPECT_EQ(asUser({"fehlt", "a.png"}).status, 2);
  chmod((folder / "privat").c_str(), 0755);
  EXPECT_TRUE(folder.exists("privat/b.jpg"));
}

// Ctrl-C between two files, made deterministic by the pipe: the check
// cannot end before this test reads on, and the test sends SIGINT first.
// It stops after the file at hand, reports the summary so far and ends by
// SIGINT, as shell loops expect; every rename is whole.
TEST(PosixExtendedCheck, CtrlCStopsBetweenTwoFilesGivesTheSummarySoFarAndEndsBySigint) {
  TempFolder folder;
  constexpr int kFiles = 3000;
  const std::string stem(200, 'x');
  for (int i = 0; i < kFiles; ++i) folder.write(stem + std::to_string(10000 + i) + ".jpg", kPng);

  PipedTypwacht run(folder, {"-j", "4", "."});
  ASSERT_TRUE(run.started());
  std::string out;
  ASSERT_TRUE(run.readSome(out));  // running, and far from done: its report is more than a pipe holds
  run.interrupt();
  out = run.readAll(std::move(out));
  const int status = run.wait();

  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  const std::size_t stop = out.rfind("Abgebrochen (Strg+C), bis hierher:\nGeprüft: ");
  ASSERT_NE(stop, std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  const std::size_t renamedLines = static_cast<std::size_t>(std::count(out.begin(), out.begin() + stop, '\n'));
  EXPECT_LT(renamedLines, static_cast<std::size_t>(kFiles));
  EXPECT_NE(out.find("umbenannt: " + std::to_string(renamedLines) + ","), std::string::npos) << out.substr(stop);
  std::size_t png = 0;
  std::size_t jpg = 0;
  for (const std::string& name : folder.names()) {
    if (name.ends_with(".png")) ++png;
    else if (name.ends_with(".jpg")) ++jpg;
    else ADD_FAILURE() << name;
  }
  EXPECT_EQ(png, renamedLines);
  EXPECT_EQ(png + jpg, static_cast<std::size_t>(kFiles));
}

TEST(PosixExtendedCheck, StandardOutputThatCannotBeWrittenStopsTheCheckWithStatusTwo) {
  TempFolder folder;
  folder.write("a.jpg", kPng);
  PipedTypwacht run(folder, {"-n", "."}, /*closeReadEnd=*/true);
  ASSERT_TRUE(run.started());
  const int status = run.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(folder.exists("a.jpg"));
}

}  // namespace
}  // namespace tw
