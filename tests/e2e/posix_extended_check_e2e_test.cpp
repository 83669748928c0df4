// The extended check where only POSIX can show it: symbolic links and FIFOs
// named like pictures, modes that refuse reading or renaming, Ctrl-C as
// SIGINT, and standard output closed under it.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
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
  void signal(int number) const { kill(pid_, number); }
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

// What a run of typwacht in a child of its own gave: both streams, the raw
// wait status and the most memory it held (kibibytes).
struct Ran {
  std::string out;
  std::string err;
  int status = 0;
  long peakKiB = 0;
};

// Runs typwacht in `folder` with `arguments`, its standard output to the
// file `output` when given, else collected. Without `prepare` it is
// spawned, so that its peak of memory is its own; with it, a forked child
// calls `prepare` first (to become another user or lower a limit; false
// ends it with status 99).
Ran runChild(const TempFolder& folder, const std::vector<std::string>& arguments,
             const std::function<bool()>& prepare = {}, const char* output = nullptr) {
  std::string outPath = (fs::temp_directory_path() / "typwacht-out-XXXXXX").string();
  std::string errPath = (fs::temp_directory_path() / "typwacht-err-XXXXXX").string();
  const int outFd = output != nullptr ? open(output, O_WRONLY) : mkstemp(outPath.data());
  const int errFd = mkstemp(errPath.data());
  std::vector<std::string> argv{TYPWACHT_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (prepare) {
    pid = fork();
    if (pid == 0) {
      dup2(outFd, 1);
      dup2(errFd, 2);
      const int none = open("/dev/null", O_RDONLY);
      dup2(none, 0);
      if (chdir(folder.path().c_str()) != 0 || !prepare()) _exit(99);
      alarm(300);
      execv(args[0], args.data());
      _exit(98);
    }
  } else {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    if (posix_spawn(&pid, TYPWACHT_BIN, &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Ran ran;
  rusage usage{};
  while (pid > 0 && wait4(pid, &ran.status, 0, &usage) < 0 && errno == EINTR) {
  }
  ran.peakKiB = usage.ru_maxrss;
  close(outFd);
  close(errFd);
  if (output == nullptr) ran.out = takeTemporaryFile(outPath);
  ran.err = takeTemporaryFile(errPath);
  return ran;
}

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
  // All but the hint, which names the -j given.
  const auto report = [](const std::string& out) { return out.substr(0, out.rfind("Zum Ausführen: ")); };
  EXPECT_EQ(report(jobs.out), report(alone.out));
  EXPECT_TRUE(jobs.out.ends_with("Zum Ausführen: typwacht -r -v -j 4 .\n"));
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
            "übersprungen: 3\n"
            "Zum Ausführen: typwacht -r -v .\n");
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
            "übersprungen: 1\n"
            "Zum Ausführen: typwacht verweis link.jpg\n");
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

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT between two files, made
// deterministic by the pipe: the check cannot end before this test reads
// on, and the test sends the signal first. It stops after the file at hand,
// its sidecars gone with it, reports the summary so far, which counts every
// rename its lines tell, and ends by that very signal.
TEST(PosixExtendedCheck, TheStopSignalsEndTheCheckBetweenTwoFilesWithTheSummarySoFar) {
  // No core of SIGQUIT's in the folder.
  const rlimit noCore{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
  static const struct {
    int number;
    const char* told;
  } signals[] = {{SIGINT, "Strg+C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& sent : signals) {
    SCOPED_TRACE(sent.told);
    TempFolder folder;
    constexpr int kPictures = 1500;
    const std::string stem(200, 'x');
    for (int i = 0; i < kPictures; ++i) {
      const std::string name = stem + std::to_string(10000 + i) + ".jpg";
      folder.write(name, kPng);
      folder.write(name + ".xmp", "<x:xmpmeta/>");
    }
    PipedTypwacht run(folder, {"-j", "4", "."});
    ASSERT_TRUE(run.started());
    std::string out;
    ASSERT_TRUE(run.readSome(out));  // running, and far from done: its report is more than a pipe holds
    run.signal(sent.number);
    out = run.readAll(std::move(out));
    const int status = run.wait();

    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sent.number);
    const std::string ending = "Abgebrochen (" + std::string(sent.told) + "), bis hierher:\nGeprüft: ";
    const std::size_t stop = out.rfind(ending);
    ASSERT_NE(stop, std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    std::size_t pictureLines = 0, sidecarLines = 0;
    for (std::size_t at = 0, end; at < stop && (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string_view line = std::string_view(out).substr(at, end - at);
      ++(line.find("Begleitdatei") != std::string_view::npos ? sidecarLines : pictureLines);
    }
    EXPECT_LT(pictureLines, static_cast<std::size_t>(kPictures));
    EXPECT_EQ(sidecarLines, pictureLines);
    EXPECT_NE(out.find("umbenannt: " + std::to_string(pictureLines) + ","), std::string::npos) << out.substr(stop);
    // No pair split: each picture stands beside its sidecar, renamed or not.
    std::size_t png = 0, jpg = 0;
    for (const std::string& name : folder.names()) {
      if (name.ends_with(".png")) {
        ++png;
        EXPECT_TRUE(folder.exists(name + ".xmp")) << name;
      } else if (name.ends_with(".jpg")) {
        ++jpg;
        EXPECT_TRUE(folder.exists(name + ".xmp")) << name;
      } else {
        EXPECT_TRUE(name.ends_with(".xmp")) << name;
      }
    }
    EXPECT_EQ(png, pictureLines);
    EXPECT_EQ(png + jpg, static_cast<std::size_t>(kPictures));
  }
}

// Standard output that cannot be written (a pipe nobody reads, a full
// disk) stops the check before its next rename: only the first picture,
// with its sidecar, was renamed, and the lines the output did not take
// are on standard error, so that no act goes untold.
TEST(PosixExtendedCheck, StandardOutputThatCannotBeWrittenStopsTheCheckBeforeItsNextAct) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "/dev/full" : "a pipe closed");
    TempFolder folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) folder.write(name, kPng);
    folder.write("a.jpg.xmp", "x");
    int status = 0;
    std::string err;
    if (full) {
      const Ran ran = runChild(folder, {"."}, {}, "/dev/full");
      status = ran.status;
      err = ran.err;
    } else {
      PipedTypwacht run(folder, {"."}, /*closeReadEnd=*/true);
      ASSERT_TRUE(run.started());
      status = run.wait();
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.png", "a.png.xmp", "b.jpg", "c.jpg"}));
    if (full) {
      EXPECT_EQ(err,
                "typwacht: die Ausgabe lässt sich nicht schreiben, Prüfung beendet; was sie nicht aufnahm:\n"
                "./a.jpg: PNG, umbenannt in ./a.png\n"
                "./a.jpg.xmp: Begleitdatei von ./a.jpg, umbenannt in ./a.png.xmp\n");
    }
  }
  // A dry run stops too, and says so.
  TempFolder folder;
  folder.write("a.jpg", kPng);
  const Ran dry = runChild(folder, {"-n", "."}, {}, "/dev/full");
  ASSERT_TRUE(WIFEXITED(dry.status)) << dry.status;
  EXPECT_EQ(WEXITSTATUS(dry.status), 2);
  EXPECT_TRUE(folder.exists("a.jpg"));
}

// A dry run leaves the access time of every file it may (the owner's), also
// after one it may not ask so for: the refusal of a file of another owner
// says nothing of the next.
TEST(PosixExtendedCheck, ADryRunLeavesTheAccessTimeOfEachFileOfItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs files of two owners: run as root";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  folder.write("a.jpg", kPng);  // root's: nobody may not ask
  folder.write("b.jpg", kPng);  // nobody's own
  ASSERT_EQ(chown((folder / "b.jpg").c_str(), 65534, 65534), 0);
  // An access time before the modification: reading moves it even where
  // the file system keeps access times relatively.
  const auto ageAccess = [&] {
    struct stat st {};
    EXPECT_EQ(stat((folder / "b.jpg").c_str(), &st), 0);
    const timespec times[2] = {{st.st_mtim.tv_sec - 86400 * 3, 0}, st.st_mtim};
    EXPECT_EQ(utimensat(AT_FDCWD, (folder / "b.jpg").c_str(), times, 0), 0);
    return st.st_mtim.tv_sec - 86400 * 3;
  };
  const auto accessed = [&] {
    struct stat st {};
    EXPECT_EQ(stat((folder / "b.jpg").c_str(), &st), 0);
    return st.st_atim.tv_sec;
  };
  // Where reading moves no access time at all, there is nothing to show.
  const time_t aged = ageAccess();
  folder.read("b.jpg");
  if (accessed() == aged) GTEST_SKIP() << "this file system keeps no access times";
  ageAccess();
  const Ran run = runChild(folder, {"-n", "-j", "1", "."}, [] {
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
  });
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.out << run.err;
  EXPECT_NE(run.out.find("./b.jpg: PNG, würde umbenannt"), std::string::npos) << run.out;
  EXPECT_EQ(accessed(), aged);
}

// Where the system gives no thread (a process limit), the check probes
// with those it got, or alone, and reports as it would with all.
TEST(PosixExtendedCheck, WithoutThreadsTheCheckGoesOnWithFewer) {
  if (geteuid() != 0) GTEST_SKIP() << "the process limit binds only another user: run as root";
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  for (int i = 0; i < 3000; ++i) folder.write("p" + std::to_string(10000 + i) + ".jpg", i % 2 == 0 ? kPng : "x");
  const auto asNobodyWithThreads = [](rlim_t processes) {
    return [processes] {
      const rlimit limit{processes, processes};
      return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setrlimit(RLIMIT_NPROC, &limit) == 0 &&
             setuid(65534) == 0;
    };
  };
  const Ran alone = runChild(folder, {"-n", "-j", "1", "."}, asNobodyWithThreads(1000));
  ASSERT_TRUE(WIFEXITED(alone.status)) << alone.status;
  for (const rlim_t processes : {1, 2, 3}) {
    SCOPED_TRACE(processes);
    const Ran few = runChild(folder, {"-n", "-j", "8", "."}, asNobodyWithThreads(processes));
    ASSERT_TRUE(WIFEXITED(few.status)) << few.status << few.err;
    EXPECT_EQ(WEXITSTATUS(few.status), 1);
    // The same rows and summary; only the hint names the -j it was given.
    const auto withoutHint = [](std::string out) { return out.substr(0, out.rfind("Zum Ausführen: ")); };
    EXPECT_EQ(withoutHint(few.out), withoutHint(alone.out));
  }
}

// A shortage of memory (a small address space) stops the check with its
// report so far and status 2, never an abort; with room enough it runs to
// its end. At least one of the limits tried stops it.
TEST(PosixExtendedCheck, AShortageOfMemoryStopsTheCheckWithItsReportSoFar) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here leaves";
#endif
  TempFolder folder;
  for (int i = 0; i < 60000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "urlaubsbild-vom-strand-%07d.jpg", i);
    folder.write(name, i % 1000 == 0 ? kPng : "");
  }
  const Ran whole = runChild(folder, {"-n", "."});
  ASSERT_TRUE(WIFEXITED(whole.status));
  bool stopped = false;
  for (const rlim_t mebibytes : {16, 24, 32, 64}) {
    SCOPED_TRACE(mebibytes);
    const Ran ran = runChild(folder, {"-n", "."}, [mebibytes] {
      const rlimit limit{mebibytes << 20, mebibytes << 20};
      return setrlimit(RLIMIT_AS, &limit) == 0;
    });
    ASSERT_TRUE(WIFEXITED(ran.status)) << "ended by signal " << WTERMSIG(ran.status) << ": " << ran.err;
    if (WEXITSTATUS(ran.status) == 2) {
      stopped = true;
      EXPECT_NE(ran.err.find("zu wenig Speicher"), std::string::npos) << ran.err;
      // The summary so far: the room set aside for it was given back.
      EXPECT_NE(ran.out.find("Abgebrochen (zu wenig Speicher), bis hierher:\nProbelauf, geprüft: "), std::string::npos)
          << ran.out.substr(ran.out.size() > 300 ? ran.out.size() - 300 : 0);
    } else {
      EXPECT_EQ(WEXITSTATUS(ran.status), WEXITSTATUS(whole.status));
      EXPECT_EQ(ran.out, whole.out);
    }
  }
  EXPECT_TRUE(stopped);
}

// A sidecar the user may rename but not read goes along with its picture,
// in the run as the dry run says.
TEST(PosixExtendedCheck, ASidecarTheUserMayNotReadGoesAlong) {
  TempFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  folder.write("IMG_1.JPG", kPng);
  folder.write("IMG_1.JPG.xmp", "<x:xmpmeta/>");
  ASSERT_EQ(chmod((folder / "IMG_1.JPG").c_str(), 0666), 0);
  ASSERT_EQ(chmod((folder / "IMG_1.JPG.xmp").c_str(), 0), 0);
  const auto asUser = [] { return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0); };
  const Ran dry = runChild(folder, {"-n", "."}, asUser);
  const Ran run = runChild(folder, {"."}, asUser);
  EXPECT_EQ(dry.out,
            "./IMG_1.JPG: PNG, würde umbenannt in ./IMG_1.PNG\n"
            "./IMG_1.JPG.xmp: Begleitdatei von ./IMG_1.JPG, würde umbenannt in ./IMG_1.PNG.xmp\n"
            "Probelauf, geprüft: 1 - in Ordnung: 0, würden umbenannt: 1, würden gelöscht: 0, belassen: 0, "
            "Begleitdateien würden umbenannt: 1\n"
            "Zum Ausführen: typwacht .\n");
  EXPECT_EQ(run.out,
            "./IMG_1.JPG: PNG, umbenannt in ./IMG_1.PNG\n"
            "./IMG_1.JPG.xmp: Begleitdatei von ./IMG_1.JPG, umbenannt in ./IMG_1.PNG.xmp\n"
            "Geprüft: 1 - in Ordnung: 0, umbenannt: 1, gelöscht: 0, belassen: 0, Begleitdateien umbenannt: 1\n");
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"IMG_1.PNG", "IMG_1.PNG.xmp"}));
}

// A chain of nested folders, each named `name`, with a picture at the
// bottom: made by descriptors and removed by short paths, since its path is
// longer than the system takes at once (and deeper than a recursive
// removal has descriptors for).
class DeepTree {
 public:
  DeepTree(fs::path root, std::string name, int depth, const std::string& picture, const std::string& bytes)
      : root_(std::move(root)), name_(std::move(name)), picture_(picture) {
    int at = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && at >= 0; ++level) {
      mkdirat(at, name_.c_str(), 0755);
      const int next = openat(at, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = next;
    }
    const int file = openat(at, picture.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    made_ = at >= 0 && file >= 0 && ::write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(file);
    close(at);
  }
  ~DeepTree() {
    // Cut at the top, a level at a time: root/N/N becomes root/cut, root/N
    // goes, root/cut becomes root/N; the last level holds the picture.
    const fs::path top = root_ / name_, second = top / name_, cut = root_ / "cut";
    while (rename(second.c_str(), cut.c_str()) == 0 && rmdir(top.c_str()) == 0 && rename(cut.c_str(), top.c_str()) == 0) {
    }
    unlink((top / picture_).c_str());
    rmdir(top.c_str());
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;

  bool made() const { return made_; }

 private:
  fs::path root_;
  std::string name_;
  std::string picture_;
  bool made_ = false;
};

// The walk is a loop that holds a few folders open and, per level, what is
// left to visit: a tree of 15,000 nested folders, or of 2,000 levels of
// names of 255 bytes (a path of half a megabyte), is walked to its bottom
// within 64 MiB, and its picture reported by its whole path.
TEST(PosixExtendedCheck, DeepTreesAreWalkedToTheBottomWithinSixtyFourMebibytes) {
  static const struct {
    const char* what;
    std::size_t nameLength;
    int depth;
  } cases[] = {{"15,000 nested folders", 1, 15000}, {"2,000 levels of 255-byte names", 255, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string name(c.nameLength, 'd');
    const DeepTree tree(folder.path(), name, c.depth, "bild.jpg", kPng);
    ASSERT_TRUE(tree.made());
    const Ran ran = runChild(folder, {"-n", "-r", "."});
    ASSERT_TRUE(WIFEXITED(ran.status)) << "ended by signal " << WTERMSIG(ran.status);
    EXPECT_EQ(WEXITSTATUS(ran.status), 1) << ran.err;
    std::string path = "./";
    for (int level = 0; level < c.depth; ++level) path += name + "/";
    EXPECT_EQ(ran.out, path + "bild.jpg: PNG, würde umbenannt in " + path +
                           "bild.png\nProbelauf, geprüft: 1 - in Ordnung: 0, würden umbenannt: 1, würden gelöscht: 0, "
                           "belassen: 0\nZum Ausführen: typwacht -r .\n");
    ::testing::Test::RecordProperty(c.nameLength == 1 ? "peak_kib_15000_levels" : "peak_kib_2000_long_levels",
                                    std::to_string(ran.peakKiB));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(ran.peakKiB, 64 * 1024);
#endif
  }
}

}  // namespace
}  // namespace tw
