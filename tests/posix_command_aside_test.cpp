// The interpreter's redirections and COPY destinations when the command is
// ended half-way. Each command runs the interpreter's own code in a child
// process in a temporary folder; this test program puts its own write,
// close, renameat and renameat2 in front of the C library's, and a hook
// armed in the child acts there: at the Nth write to a file, or right
// before the first rename (where a file written aside is put in place), it
// ends the child with a signal as the out-of-memory killer or a Ctrl-C
// would, or stops it there until the test sends it a signal, or it looks at
// the folder while the command writes; or it makes the close of a work file
// fail, as NFS reports a write it lost only then. (typwacht-cmd itself is
// linked statically, so nothing can be put in front of its C library; the
// child runs all of its code but its two-line main.)
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/interpreter.h"
#include "dos/dos_names.h"
#include "dos/dos_table.h"
#include "e2e.h"
#include "os/examined.h"

namespace {

struct Hooks {
  int signalAtWrite = 0;  // the signal raised at the `atWrite`th write to a file
  int atWrite = 0;
  int signalAtRename = 0;  // the signal raised right before the first rename
  // The file system cannot exchange two names (RENAME_EXCHANGE is EINVAL),
  // as some cannot.
  bool noExchange = false;
  // Called before every write to a file, with its descriptor.
  std::function<void(int fd)> onWrite;
  // The first write to a file announces itself with a byte on this
  // descriptor and then waits for good on `waitOn`, for a signal the test
  // sends.
  int announceAtWrite = -1;
  int waitOn = -1;
  // The close of a work file (_NNNNNNN.$$$) closes it and then fails with
  // EIO.
  bool failCloseOfWorkFile = false;
  // Called once, right before a name is first moved aside.
  std::function<void()> beforeMoveAside;
};

Hooks hooks;  // armed in the child only
int writesToFiles = 0;
// What a hook found wrong in the child, handed to the test by a pipe.
std::string complaints;

template <typename Function>
Function real(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

void renaming() {
  if (hooks.signalAtRename != 0) raise(hooks.signalAtRename);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto call = real<ssize_t (*)(int, const void*, size_t)>("write");
  struct stat st {};
  if (fd > 2 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ++writesToFiles;
    if (hooks.onWrite) hooks.onWrite(fd);
    if (hooks.signalAtWrite != 0 && writesToFiles == hooks.atWrite) raise(hooks.signalAtWrite);
    if (hooks.announceAtWrite >= 0 && writesToFiles == 1) {
      const char stopped = 's';
      if (call(hooks.announceAtWrite, &stopped, 1) != 1) _exit(97);
      char never;
      while (read(hooks.waitOn, &never, 1) != 0) {
      }
      _exit(96);  // the test's end of the pipe closed, and no signal came
    }
  }
  return call(fd, data, size);
}

extern "C" int close(int fd) {
  static const auto call = real<int (*)(int)>("close");
  if (!hooks.failCloseOfWorkFile) return call(fd);
  char self[32], target[4096];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(self, target, sizeof target - 1);
  const bool workFile = n > 4 && std::string_view(target, static_cast<std::size_t>(n)).ends_with(".$$$");
  const int closed = call(fd);
  if (!workFile || closed != 0) return closed;
  errno = EIO;
  return -1;
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
  renaming();
  return call(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  static const auto call = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  renaming();
  if (hooks.noExchange && (flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return call(fromFolder, from, toFolder, to, flags);
}

namespace tw {
namespace {

using namespace tw::testing;

using Files = std::map<std::string, std::string>;

struct Ended {
  int status = -1;  // exit status; -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string complaints;  // of the hooks
};

// Everything that can still be read from `fd`, which is closed.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return bytes;
}

// Runs the interpreter's code for `text` in a child process in `folder`,
// with `armed` as its hooks; its standard output is collected. With
// `whenStopped`, the child stops at its first write to a file, and
// whenStopped(pid) is called then. The child starts as typwacht starts
// its interpreter: every signal at its default action, none blocked, and
// here with the umask 022.
Ended command(const TempFolder& folder, const std::string& text, const Hooks& armed = {},
              const std::function<void(pid_t)>& whenStopped = {}) {
  int out[2], notes[2], stop[2] = {-1, -1}, wait[2] = {-1, -1};
  if (pipe(out) != 0 || pipe(notes) != 0) return {};
  if (whenStopped && (pipe(stop) != 0 || pipe(wait) != 0)) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    close(notes[0]);
    if (chdir(folder.path().c_str()) != 0 || dup2(out[1], 1) != 1) _exit(99);
    close(out[1]);
    alarm(60);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    umask(022);
    hooks = armed;
    if (whenStopped) {
      close(stop[0]);
      close(wait[1]);
      hooks.announceAtWrite = stop[1];
      hooks.waitOn = wait[0];
    }
    writesToFiles = 0;
    os::setBetweenStepsForTesting([](os::Step step, std::string_view) {
      if (step != os::Step::kMove || !hooks.beforeMoveAside) return;
      const std::function<void()> now = std::move(hooks.beforeMoveAside);
      hooks.beforeMoveAside = nullptr;
      now();
    });
    std::string program = "typwacht-cmd", option = "/C", commandText = text;
    char* argv[] = {program.data(), option.data(), commandText.data(), nullptr};
    const int status = command::runInterpreter(3, argv);
    hooks = Hooks{};
    if (!complaints.empty() && ::write(notes[1], complaints.data(), complaints.size()) < 0) _exit(98);
    _exit(status);
  }
  close(out[1]);
  close(notes[1]);
  Ended ended;
  if (whenStopped) {
    close(stop[1]);
    close(wait[0]);
    char stopped = 0;
    if (read(stop[0], &stopped, 1) == 1) whenStopped(pid);
    close(stop[0]);
  }
  ended.out = readAll(out[0]);
  ended.complaints = readAll(notes[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return {};
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  if (whenStopped) close(wait[1]);
  return ended;
}

Hooks signalAtWrite(int signal, int write) {
  Hooks armed;
  armed.signalAtWrite = signal;
  armed.atWrite = write;
  return armed;
}

Hooks signalBeforeRename(int signal) {
  Hooks armed;
  armed.signalAtRename = signal;
  return armed;
}

Files contents(const TempFolder& folder) {
  Files files;
  for (const std::string& name : folder.names()) files[name] = folder.read(name);
  return files;
}

// A file a killed command may leave: a valid 8.3 name without a letter and
// without '~', so that it takes no other file's alias and no other name
// equals it in another letter case, which looks like none of the run's
// pictures and listings.
void expectHarmlessWorkFile(const std::string& name) {
  EXPECT_TRUE(dos::isValid83(name)) << name;
  for (const char c : name) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c)) == 0 && c != '~') << name;
  dos::DosEntry entry;
  entry.name = entry.alias = name;
  for (const char* pattern : {"*.gif", "*.jpg", "*.jpeg", "tw-*.txt", "typwacht.qua"})
    EXPECT_FALSE(dos::entryMatches(pattern, entry)) << name << " " << pattern;
}

// A command ended by a signal in the middle of its work: the name it
// writes must then be missing or hold its old content whole, never an
// empty or cut file. After SIGKILL a work file may stay; after a Ctrl-C
// (SIGINT) none does. The same command run again does its work whole,
// whatever stayed behind.
struct KilledCase {
  const char* what;
  Files before;
  const char* text;
  Hooks hooks;
  const char* name;    // what the command writes
  const char* output;  // its content after the command is run again
};

void checkKilled(const KilledCase& c) {
  SCOPED_TRACE(c.what);
  TempFolder folder;
  for (const auto& [name, content] : c.before) folder.write(name, content);
  const int signal = c.hooks.signalAtWrite != 0 ? c.hooks.signalAtWrite : c.hooks.signalAtRename;
  const Ended ended = command(folder, c.text, c.hooks);
  EXPECT_EQ(ended.signal, signal) << "exit status " << ended.status;

  Files after = contents(folder);
  Files left;
  for (const auto& [name, content] : after)
    if (c.before.count(name) == 0) left[name] = content;
  EXPECT_EQ(left.count(c.name), 0u) << "a cut or empty " << c.name << " was left";
  for (const auto& [name, content] : c.before) EXPECT_EQ(folder.read(name), content) << name;
  if (signal == SIGINT) {
    EXPECT_TRUE(left.empty()) << left.begin()->first;
  } else {
    EXPECT_LE(left.size(), 1u);
    for (const auto& [name, content] : left) expectHarmlessWorkFile(name);
  }

  const Ended again = command(folder, c.text);
  EXPECT_EQ(again.status, 0) << again.out;
  for (const auto& [name, content] : left) EXPECT_EQ(folder.read(name), content) << name;
  const std::string written = folder.read(c.name);
  EXPECT_TRUE(written.starts_with(c.output)) << written;
  for (const auto& [name, content] : left) EXPECT_EQ(written.find(name), std::string::npos) << name;
}

TEST(Aside, ARedirectionEndedHalfWayLeavesItsNameAsItWas) {
  const std::string gif = gifBytes();
  const KilledCase cases[] = {
      {"killed as DIR writes a new listing",
       {{"a.gif", gif}},
       "dir *.gif >liste.txt",
       signalAtWrite(SIGKILL, 1),
       "liste.txt",
       "\r\n Datentr"},
      {"killed as DIR writes over an old listing",
       {{"a.gif", gif}, {"liste.txt", "alte Liste"}},
       "dir *.gif >liste.txt",
       signalAtWrite(SIGKILL, 1),
       "liste.txt",
       "\r\n Datentr"},
      {"killed right before the listing is put in place",
       {{"a.gif", gif}, {"liste.txt", "alte Liste"}},
       "dir *.gif >LISTE.TXT",
       signalBeforeRename(SIGKILL),
       "liste.txt",
       "\r\n Datentr"},
      {"a Ctrl-C as DIR writes",
       {{"a.gif", gif}, {"liste.txt", "alte Liste"}},
       "dir >liste.txt",
       signalAtWrite(SIGINT, 1),
       "liste.txt",
       "\r\n Datentr"},
  };
  for (const KilledCase& c : cases) checkKilled(c);
}

TEST(Aside, ACopyEndedHalfWayLeavesItsDestinationAsItWas) {
  const std::string gif(400, 'g'), jpg(300, 'j');
  const Files listings = {{"tw-gif.txt", gif}, {"tw-jpg.txt", jpg}};
  Files withOld = listings;
  withOld["typwacht.qua"] = "alte Liste\x1A";
  const char* const join = "copy tw-gif.txt + tw-jpg.txt typwacht.qua >nul";
  const KilledCase cases[] = {
      {"killed between two sources", withOld, join, signalAtWrite(SIGKILL, 2), "typwacht.qua", "gggg"},
      {"killed before the first source is written", listings, join, signalAtWrite(SIGKILL, 1), "typwacht.qua", "gggg"},
      {"killed right before the join is put in place", withOld, join, signalBeforeRename(SIGKILL), "typwacht.qua",
       "gggg"},
      {"killed as a single file is copied", withOld, "copy tw-jpg.txt typwacht.qua", signalAtWrite(SIGKILL, 1),
       "typwacht.qua", "jjjj"},
      {"a Ctrl-C between two sources", withOld, join, signalAtWrite(SIGINT, 2), "typwacht.qua", "gggg"},
  };
  for (const KilledCase& c : cases) checkKilled(c);

  // A whole run over a folder where a killed join left its work file: the
  // listings, the join and the report are as ever, and the work file stays
  // as it was.
  TempFolder folder;
  folder.write("bild.jpg", gifBytes());
  folder.write("typwacht.qua", "alte Liste\x1A");
  const Ended killed = command(folder, "copy bild.jpg + bild.jpg typwacht.qua >nul", signalAtWrite(SIGKILL, 1));
  EXPECT_EQ(killed.signal, SIGKILL);
  const Files before = contents(folder);
  const Outcome run = runTypwacht(folder.path());
  EXPECT_TRUE(
      run.out.ends_with("bild.jpg            GIF   Dateityp falsch ausgezeichnet!\r\n"
                        "1 Dateien (GIFs: 1), davon wurde 1 Datei korrigiert.\r\n"))
      << run.out;
  Files expected = before;
  expected.erase("bild.jpg");
  expected.erase("typwacht.qua");
  expected["bild.gif"] = gifBytes();
  EXPECT_EQ(contents(folder), expected);
}

// A command that does its work whole: while it writes, the name it writes
// to is still missing or holds its old content (what is written is another
// file), and afterwards the folder holds what it wrote and nothing else. A
// file replaced that has no other name keeps its mode (and, for root, its
// owner), as emptying it kept them. DIR lists its own redirection file as DOS does, created or emptied
// before the command ran, and never the work file. A refusal leaves no work
// file either, and says what it said before.
TEST(Aside, AWholeCommandWritesAsideAndLeavesNoWorkFile) {
  static const struct {
    const char* what;
    Files before;
    const char* text;
    int status;
    const char* out;
    std::vector<const char*> names;  // written by the command
    Files after;                     // of the other files, or all of them for a refusal
    mode_t mode = 0;                 // given to the first of `names` before, and kept
    const char* shows = nullptr;     // a line the first of `names` holds
  } cases[] = {
      {"a new listing", {{"a.gif", "GIF"}}, "dir *.gif >liste.txt", 0, "", {"liste.txt"}, {{"a.gif", "GIF"}}},
      {"an old listing in another letter case",
       {{"a.gif", "GIF"}, {"liste.txt", "alt"}},
       "dir *.gif >LISTE.TXT",
       0,
       "",
       {"liste.txt"},
       {{"a.gif", "GIF"}},
       0640},
      {"a listing of everything, itself included",
       {{"a.gif", "GIF"}, {"liste.txt", "alt"}},
       "dir *.* >liste.txt",
       0,
       "",
       {"liste.txt"},
       {{"a.gif", "GIF"}},
       0,
       "\r\nLISTE    TXT             0  "},
      {"a join over an old one",
       {{"a.txt", "aa"}, {"b.txt", "bb"}, {"typwacht.qua", "alt"}},
       "copy a.txt + b.txt typwacht.qua",
       0,
       "        1 Datei(en) kopiert\r\n",
       {"typwacht.qua"},
       {{"a.txt", "aa"}, {"b.txt", "bb"}}},
      {"a join and its redirection at once",
       {{"a.txt", "aa"}, {"b.txt", "bb"}, {"log.txt", "alt"}},
       "copy a.txt + b.txt c.txt >log.txt",
       0,
       "",
       {"c.txt", "log.txt"},
       {{"a.txt", "aa"}, {"b.txt", "bb"}}},
      {"a read-only destination",
       {{"a.txt", "aa"}, {"ro.txt", "alt"}},
       "copy a.txt ro.txt",
       1,
       "Zugriff verweigert\r\n",
       {},
       {{"a.txt", "aa"}, {"ro.txt", "alt"}}},
      {"a read-only redirection",
       {{"a.txt", "aa"}, {"ro.txt", "alt"}},
       "dir >RO.TXT",
       1,
       "Zugriff verweigert\r\n",
       {},
       {{"a.txt", "aa"}, {"ro.txt", "alt"}}},
      {"a source that is missing",
       {{"typwacht.qua", "alt"}},
       "copy x.txt typwacht.qua",
       1,
       "Datei nicht gefunden\r\n",
       {},
       {{"typwacht.qua", "alt"}}},
  };
  for (const bool exchange : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(exchange ? "names exchanged" : "no exchange of names");
      TempFolder folder;
      for (const auto& [name, content] : c.before) folder.write(name, content);
      if (c.before.count("ro.txt") != 0) {
        ASSERT_TRUE(makeReadOnly(folder / "ro.txt"));
      }
      // As root, the file is given to the user nobody.
      const bool root = geteuid() == 0;
      if (c.mode != 0) {
        ASSERT_EQ(chmod((folder / c.names.front()).c_str(), c.mode), 0);
        if (root) {
          ASSERT_EQ(chown((folder / c.names.front()).c_str(), 65534, 65534), 0);
        }
      }
      Hooks watch;
      watch.noExchange = !exchange;
      watch.onWrite = [&](int fd) {
        struct stat writing {};
        if (fstat(fd, &writing) != 0) complaints += "no fstat; ";
        for (const char* name : c.names) {
          struct stat under {};
          if (lstat((folder / name).c_str(), &under) != 0) continue;
          if (under.st_dev == writing.st_dev && under.st_ino == writing.st_ino)
            complaints += std::string(name) + " written in place; ";
          if (c.before.count(name) != 0 && folder.read(name) != c.before.at(name))
            complaints += std::string(name) + " changed before it was whole; ";
        }
      };
      const Ended ended = command(folder, c.text, watch);
      EXPECT_EQ(ended.complaints, "");
      EXPECT_EQ(ended.status, c.status);
      EXPECT_EQ(ended.out, c.out);
      if (c.mode != 0) {
        struct stat st {};
        ASSERT_EQ(stat((folder / c.names.front()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (root) {
          EXPECT_EQ(st.st_uid, 65534u);
          EXPECT_EQ(st.st_gid, 65534u);
        }
      }
      Files after = contents(folder);
      if (c.shows != nullptr) {
        const std::string listing = after[c.names.front()];
        EXPECT_NE(listing.find(c.shows), std::string::npos) << listing;
        EXPECT_NE(listing.find("         2 Datei(en)              3 Bytes\r\n"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("$$$"), std::string::npos) << listing;
      }
      for (const char* name : c.names) {
        EXPECT_EQ(after.count(name), 1u) << name;
        EXPECT_NE(after[name], c.before.count(name) ? c.before.at(name) : "") << name;
        after.erase(name);
      }
      EXPECT_EQ(after, c.after);
    }
}

// Only what stood under the name when the command began is replaced: a
// file that the command itself, or another program, puts under it
// meanwhile is kept, and the output that cannot take its place is dropped
// with a message.
TEST(Aside, AFilePutUnderTheNameMeanwhileIsNeverReplaced) {
  static const struct {
    const char* what;
    Files before;
    const char* text;
    const char* out;
    Files after;
  } cases[] = {
      {"REN gives its own redirection's name to a file",
       {{"foto.jpg", "Bild"}},
       "ren foto.jpg neu.jpg >neu.jpg",
       "Doppelter Dateiname oder Datei nicht gefunden\r\n",
       {{"neu.jpg", "Bild"}}},
      {"COPY writes over its own redirection",
       {{"a.txt", "aa"}, {"b.txt", "alt"}},
       "copy a.txt b.txt >b.txt",
       "Doppelter Dateiname oder Datei nicht gefunden\r\n",
       {{"a.txt", "aa"}, {"b.txt", "aa"}}},
  };
  for (const bool exchange : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(exchange ? "names exchanged" : "no exchange of names");
      TempFolder folder;
      for (const auto& [name, content] : c.before) folder.write(name, content);
      Hooks armed;
      armed.noExchange = !exchange;
      const Ended ended = command(folder, c.text, armed);
      EXPECT_EQ(ended.status, 1);
      EXPECT_EQ(ended.out, c.out);
      EXPECT_EQ(contents(folder), c.after);
    }

  // Where the file system cannot exchange two names, another program renames
  // its file over the listing's name in the last instant before the old one
  // is moved aside to make room: its file is kept.
  {
    TempFolder folder;
    folder.write("a.gif", "GIF");
    folder.write("liste.txt", "alt");
    Hooks late;
    late.noExchange = true;
    late.beforeMoveAside = [&] {
      folder.write("liste.part", "von anderswo");
      fs::rename(folder / "liste.part", folder / "liste.txt");
    };
    const Ended ended = command(folder, "dir *.gif >liste.txt", late);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "Doppelter Dateiname oder Datei nicht gefunden\r\n");
    EXPECT_EQ(contents(folder), (Files{{"a.gif", "GIF"}, {"liste.txt", "von anderswo"}}));
  }

  // Another program puts a file under the name while DIR writes.
  TempFolder folder;
  folder.write("a.gif", "GIF");
  Hooks other;
  other.onWrite = [&](int) {
    if (!folder.exists("liste.txt")) folder.write("liste.txt", "von anderswo");
  };
  const Ended ended = command(folder, "dir *.gif >liste.txt", other);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "Doppelter Dateiname oder Datei nicht gefunden\r\n");
  EXPECT_EQ(contents(folder), (Files{{"a.gif", "GIF"}, {"liste.txt", "von anderswo"}}));
}

// A file a redirection or COPY replaces keeps its mode whatever the umask
// would give a new file: with the umask 022, a file of 0600 or 0640 does
// not become more readable, one of 0666 or 0602 keeps what the umask
// would take away.
TEST(Aside, AReplacedFileKeepsItsModeUnderTheUmask) {
  static const struct {
    const char* text;
    const char* name;
  } commands[] = {{"dir *.gif >liste.txt", "liste.txt"}, {"copy a.gif liste.txt", "liste.txt"}};
  for (const auto& c : commands)
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0666}, mode_t{0602}, mode_t{0700}}) {
      SCOPED_TRACE(std::string(c.text) + ", mode " + std::to_string(mode));
      TempFolder folder;
      folder.write("a.gif", "GIF");
      folder.write(c.name, "alt");
      ASSERT_EQ(chmod((folder / c.name).c_str(), mode), 0);
      const Ended ended = command(folder, c.text);
      EXPECT_EQ(ended.status, 0) << ended.out;
      EXPECT_NE(folder.read(c.name), "alt");
      struct stat st {};
      ASSERT_EQ(stat((folder / c.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// A work file whose close fails (NFS reports a write it lost only there)
// is never put in place: it is removed, the name is left as it was, and
// the command says why and fails.
TEST(Aside, AWorkFileWhoseCloseFailsIsRemovedAndTheFailureSaid) {
  static const struct {
    const char* what;
    Files before;
    const char* text;
  } cases[] = {
      {"a new listing", {{"a.gif", "GIF"}}, "dir *.gif >liste.txt"},
      {"a listing over an old one", {{"a.gif", "GIF"}, {"liste.txt", "alte Liste"}}, "dir *.gif >liste.txt"},
      {"a new copy", {{"a.gif", "GIF"}}, "copy a.gif b.gif"},
      {"a join over an old one", {{"a.txt", "aa"}, {"b.txt", "bb"}, {"typwacht.qua", "alt"}},
       "copy a.txt + b.txt typwacht.qua"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    for (const auto& [name, content] : c.before) folder.write(name, content);
    Hooks armed;
    armed.failCloseOfWorkFile = true;
    const Ended ended = command(folder, c.text, armed);
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.out, "Ger\u00e4te-E/A-Fehler\r\n");
    EXPECT_EQ(contents(folder), c.before);
  }
}

// SIGTERM, SIGHUP or SIGINT sent while the interpreter writes a
// redirection (it is stopped at its first write to the work file, and the
// signal comes from outside, as from a session that ends or a kill) ends
// it by that signal, and leaves neither the work file nor a changed name.
TEST(Aside, ASignalWhileARedirectionIsWrittenLeavesNoWorkFile) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    for (const bool old : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) + (old ? ", over an old listing" : ", a new listing"));
      TempFolder folder;
      folder.write("a.gif", gifBytes());
      if (old) folder.write("liste.txt", "alte Liste");
      const Files before = contents(folder);
      std::vector<std::string> whileStopped;
      const Ended ended = command(folder, "dir *.gif >liste.txt", {}, [&](pid_t pid) {
        whileStopped = folder.names();
        kill(pid, signal);
      });
      EXPECT_EQ(ended.signal, signal) << "exit status " << ended.status;
      // The work file was there when the signal came.
      EXPECT_EQ(whileStopped.size(), before.size() + 1);
      EXPECT_EQ(contents(folder), before);
    }
}

}  // namespace
}  // namespace tw
