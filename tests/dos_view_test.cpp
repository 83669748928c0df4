/*
 * Checks the DOS view of a folder against real files on disk: which directory entries it shows,
 * which aliases they get, how a spelling finds its entry, and what opening, creating, removing and
 * renaming do. The fixture gives every test a fresh temporary folder and a view that holds it
 * open; the tests put files there with ordinary library calls, act through the view, then look at
 * the disk directly. A DosTable is a snapshot, and what resolve and matching return points into
 * it, so a table must outlive those pointers and goes stale once the folder changes. The
 * large-table test builds its table from bare entries and needs no folder.
 */
#include "dos/dos_view.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "dos/dos_names.h"

namespace tw::dos {
namespace {

namespace fs = std::filesystem;

// A fresh folder with real files and a DOS view of it.
class DosViewTest : public ::testing::Test {
 protected:
  // The assertions here are fatal, and gtest skips the test body after a fatal failure in SetUp,
  // so no test runs on a missing folder.
  void SetUp() override {
    // mkdtemp writes the chosen name over the XXXXXX in place, so the pattern has to be a string
    // that can be modified, and it holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "dos-view-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The view works from the open folder descriptor, not from the path. A failed open shows up as
    // a negative folderFd() in the next check.
    view_ = DosView{os::Fd{::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
    ASSERT_GE(view_.folderFd(), 0);
  }
  void TearDown() override {
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Creates the file or empties an existing one first. The temporary stream is closed at the end
  // of the statement, so the content is in the file before the next line runs. Like any plain open
  // it follows links.
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  // A missing file reads as an empty string just as an empty one does, so a test that cares about
  // the difference must also ask exists().
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Clears the write bit for owner, group and others. The assertion returns from this helper, not
  // from the test that called it.
  void makeReadOnly(const std::string& name) const { ASSERT_EQ(chmod((dir_ / name).c_str(), 0444), 0) << name; }
  // Looks at the name itself without following a link, so a dangling link counts as existing.
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir_ / name)); }
  // Takes a snapshot with full details. It uses EXPECT because gtest's ASSERT macros need a
  // function that returns void.
  DosTable table() const {
    Result<DosTable> result = view_.read();
    EXPECT_TRUE(result.ok()) << static_cast<int>(result.error);
    return std::move(result.value);
  }
  std::vector<std::string> names(const DosTable& t) const {
    std::vector<std::string> result;
    for (const DosEntry& e : t.entries()) result.push_back(e.name);
    return result;
  }

  fs::path dir_;
  DosView view_;
};

// DIR order ignores case: "album" comes before "ALPHA" and "Zebra.JPG" comes last, although
// capitals sort first in bytes. Twins that differ in case alone fall back to byte order, so
// "ALPHA" precedes "alpha".
TEST_F(DosViewTest, ListsInDirOrderWithAliasesAndAttributes) {
  write("urlaub.jpg", "12345");
  write("beach day.gif", "");
  write("Zebra.JPG", "z");
  write("ALPHA", "a");
  write("alpha", "b");
  makeReadOnly("Zebra.JPG");
  fs::create_directory(dir_ / "album");
  const DosTable t = table();
  EXPECT_EQ(names(t),
            (std::vector<std::string>{"album", "ALPHA", "alpha", "beach day.gif", "urlaub.jpg", "Zebra.JPG"}));
  std::vector<std::string> aliases;
  for (const DosEntry& e : t.entries()) aliases.push_back(e.alias);
  // A name that fits 8.3 is just put in capitals, as with URLAUB.JPG. "alpha" would give ALPHA
  // too, but the earlier twin holds it, so it gets ALPHA~1. "beach day.gif" is too long and has a
  // space: the space is dropped, six letters are kept, and ~1 follows.
  EXPECT_EQ(aliases,
            (std::vector<std::string>{"ALBUM", "ALPHA", "ALPHA~1", "BEACHD~1.GIF", "URLAUB.JPG", "ZEBRA.JPG"}));
  // Indexes follow the sorted list above: 0 is album, 4 is urlaub.jpg, 5 is Zebra.JPG.
  const DosEntry& urlaub = t.entries()[4];
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "urlaub.jpg").c_str(), &st), 0);
  EXPECT_EQ(urlaub.size, 5u);
  EXPECT_EQ(urlaub.modified, st.st_mtime);
  EXPECT_EQ(urlaub.id, (FileId{st.st_dev, st.st_ino}));
  EXPECT_FALSE(urlaub.readOnly);
  EXPECT_TRUE(t.entries()[5].readOnly);
  EXPECT_TRUE(t.entries()[0].isFolder);
  EXPECT_FALSE(urlaub.isFolder);
}

TEST_F(DosViewTest, SeesOnlyWhatAVfatVolumeCouldHold) {
  write("seen.jpg", "x");
  write("target.gif", "GIF89a");
  // These names are legal on Linux but hold a control character or one that DOS reserves, so the
  // files exist on disk while the view must leave them out.
  for (const char* hidden : {"ctl\x01.jpg", "tab\t.jpg", "a:b.jpg", "a*b.jpg", "a?b.jpg", "a\"b.jpg", "a<b.jpg",
                             "a>b.jpg", "a|b.jpg", "a\\b.jpg"})
    write(hidden, "hidden");
  ASSERT_EQ(mkfifo((dir_ / "pipe.jpg").c_str(), 0644), 0);
  ASSERT_EQ(symlink("no-such-file", (dir_ / "dangling.jpg").c_str()), 0);
  ASSERT_EQ(symlink("target.gif", (dir_ / "link.jpg").c_str()), 0);
  // A link to a folder, which is why the entry "rootlink" is expected to be a folder further down.
  ASSERT_EQ(symlink("/", (dir_ / "rootlink").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = (dir_ / "sock.jpg").string();
  if (sockPath.size() < sizeof addr.sun_path) {
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  // Closing the descriptor does not remove the socket file that bind made, so the name is still
  // there for the checks below.
  close(sock);

  const DosTable t = table();
  EXPECT_EQ(names(t), (std::vector<std::string>{"link.jpg", "rootlink", "seen.jpg", "target.gif"}));
  // A link is seen as what it points to.
  EXPECT_EQ(t.entries()[0].size, 6u);
  // Entries 0 and 3 are link.jpg and target.gif: the link carries the identity of its target, not
  // one of its own.
  EXPECT_EQ(t.entries()[0].id, t.entries()[3].id);
  EXPECT_TRUE(t.entries()[1].isFolder);
  // Reading names only sees the very same entries, aliases and kinds.
  const Result<DosTable> namesOnly = view_.read(Detail::kNames);
  ASSERT_TRUE(namesOnly.ok());
  // Fatal on purpose, since the loop below uses one index for both tables.
  ASSERT_EQ(names(namesOnly.value), names(t));
  for (std::size_t i = 0; i < t.entries().size(); ++i) {
    EXPECT_EQ(namesOnly.value.entries()[i].alias, t.entries()[i].alias) << t.entries()[i].name;
    EXPECT_EQ(namesOnly.value.entries()[i].isFolder, t.entries()[i].isFolder) << t.entries()[i].name;
  }
  // A hidden entry behaves as if it were missing in every call tried here. The last check shows
  // that remove did not merely report kNotFound but also left the file alone.
  for (const char* unseen : {"pipe.jpg", "dangling.jpg", "sock.jpg", "a:b.jpg", "ctl\x01.jpg"}) {
    EXPECT_EQ(t.resolve(unseen), nullptr) << unseen;
    EXPECT_EQ(view_.resolve(unseen).error, FileError::kNotFound) << unseen;
    EXPECT_EQ(view_.open(unseen, Access::kRead).error, FileError::kNotFound) << unseen;
    EXPECT_EQ(view_.remove(unseen), FileError::kNotFound) << unseen;
    EXPECT_TRUE(exists(unseen)) << unseen;
  }
}

// Three rules apply in turn: the exact name, then an alias ignoring case, then a name ignoring
// case. In byte order the twins are Foto.JPG, foto.JPG, foto.jpg, so their aliases are FOTO.JPG,
// FOTO~1.JPG and FOTO~2.JPG. "Foto.jpg" is nobody's exact name, but ignoring case it is the first
// twin's alias, so it finds Foto.JPG.
TEST_F(DosViewTest, ResolvesExactThenAliasThenNameIgnoringCase) {
  write("Foto.JPG", "upper");
  write("foto.jpg", "lower");
  write("foto.JPG", "mixed");
  write("beach day.gif", "beach");
  write("BEACHD~1.GIF", "plain");  // takes the plain alias, so "beach day.gif" gets ~2
  const DosTable t = table();
  static const struct {
    const char* name;
    const char* resolvesTo;  // nullptr: not found
  } cases[] = {
      {"foto.jpg", "foto.jpg"},    // exact
      {"foto.JPG", "foto.JPG"},    // exact, although a twin has that alias
      {"FOTO.JPG", "Foto.JPG"},    // alias of the first twin in byte order
      {"Foto.jpg", "Foto.JPG"},    // alias ignoring case before any name
      {"foto~1.jpg", "foto.JPG"},  // generated alias of a twin
      {"FOTO~2.JPG", "foto.jpg"},
      {"beachd~1.gif", "BEACHD~1.GIF"},  // alias ignoring case
      {"BEACHD~2.GIF", "beach day.gif"},
      {"BEACH DAY.GIF", "beach day.gif"},  // name ignoring case
      {"beach", nullptr},
      {"foto", nullptr},
  };
  for (const auto& c : cases) {
    // The table answers from its snapshot with a pointer, null when nothing fits, while the view
    // looks in the folder again and returns an error code. Both have to pick the same file.
    const DosEntry* entry = t.resolve(c.name);
    // The view's own resolve, exact name first, finds the same with details.
    const Result<DosEntry> fresh = view_.resolve(c.name);
    if (c.resolvesTo == nullptr) {
      EXPECT_EQ(entry, nullptr) << c.name;
      EXPECT_EQ(fresh.error, FileError::kNotFound) << c.name;
    } else {
      ASSERT_NE(entry, nullptr) << c.name;
      EXPECT_EQ(entry->name, c.resolvesTo) << c.name;
      ASSERT_TRUE(fresh.ok()) << c.name;
      EXPECT_EQ(fresh.value.name, c.resolvesTo) << c.name;
      EXPECT_EQ(fresh.value.id, entry->id) << c.name;
      EXPECT_EQ(fresh.value.size, entry->size) << c.name;
    }
  }
}

TEST_F(DosViewTest, NameIgnoringCaseTakesTheFirstInByteOrder) {
  // Neither twin is a valid 8.3 name, so only the name rule can find them.
  write("Long Name.txt", "first");
  write("long name.txt", "second");
  const DosTable t = table();
  // Capital L sorts before small l in bytes, so "Long Name.txt" is the first of the two that
  // match.
  const DosEntry* entry = t.resolve("LONG NAME.TXT");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "Long Name.txt");
}

// The kernel lets root write to a file of mode 0444, so the refusal cannot be left to the open
// call: it has to come from the file's mode bits.
TEST_F(DosViewTest, ReadOnlyFilesRefuseWritingAndDeletionEvenForRoot) {
  write("locked.jpg", "content");
  makeReadOnly("locked.jpg");
  struct stat before {};
  ASSERT_EQ(stat((dir_ / "locked.jpg").c_str(), &before), 0);
  for (const Access access : {Access::kWrite, Access::kReadWrite}) {
    const Result<os::Fd> opened = view_.open("locked.jpg", access);
    EXPECT_EQ(opened.error, FileError::kReadOnly) << static_cast<int>(access);
    // A refusal must not hand out a descriptor along with the error.
    EXPECT_FALSE(opened.value) << static_cast<int>(access);
  }
  EXPECT_EQ(view_.remove("locked.jpg"), FileError::kReadOnly);
  EXPECT_TRUE(view_.open("locked.jpg", Access::kRead).ok());
  const DosTable t = table();
  // The file is found through its alias, and replacing it counts as writing, so it is refused as
  // well.
  EXPECT_EQ(view_.createAside(t, "LOCKED.JPG").error, FileError::kReadOnly);
  EXPECT_EQ(read("locked.jpg"), "content");
  struct stat after {};
  ASSERT_EQ(stat((dir_ / "locked.jpg").c_str(), &after), 0);
  // Seconds and nanoseconds together show that none of the refused attempts touched the file, not
  // even by writing the same content back.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  // Renaming is allowed, as on DOS.
  EXPECT_EQ(view_.rename(*t.resolve("locked.jpg"), "locked.gif", RenameClash::against(t)).error, FileError::kNone);
  EXPECT_EQ(read("locked.gif"), "content");
}

TEST_F(DosViewTest, OpeningNeverChangesTheFile) {
  write("photo.jpg", "GIF89a....");
  // The first element is the access time, the second the modification time. A time far in the past
  // makes any change visible, where a recent one could hide it within the clock's resolution.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / "photo.jpg").c_str(), old, 0), 0);
  for (const Access access : {Access::kRead, Access::kWrite, Access::kReadWrite}) {
    Result<os::Fd> opened = view_.open("photo.jpg", access);
    ASSERT_TRUE(opened.ok()) << static_cast<int>(access);
    EXPECT_EQ(opened.value.close(), FileError::kNone);
  }
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "photo.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  // Opening for writing must not truncate: the full content is still there after all three kinds
  // of access.
  EXPECT_EQ(read("photo.jpg"), "GIF89a....");
}

// The folder has a picture's extension, so the refusal must rest on its type and not on its name.
// Opening a folder for reading succeeds at the system call, so the view has to check for this
// itself.
TEST_F(DosViewTest, FoldersAreEntriesButNotFiles) {
  fs::create_directory(dir_ / "album.jpg");
  EXPECT_EQ(view_.open("album.jpg", Access::kRead).error, FileError::kIsDirectory);
  EXPECT_EQ(view_.open("album.jpg", Access::kReadWrite).error, FileError::kIsDirectory);
  EXPECT_EQ(view_.remove("album.jpg"), FileError::kIsDirectory);
  EXPECT_EQ(view_.createAside(table(), "ALBUM.JPG").error, FileError::kIsDirectory);
  EXPECT_TRUE(fs::is_directory(dir_ / "album.jpg"));
}

TEST_F(DosViewTest, NamesThatLeaveTheFolderAreInvalid) {
  write("x", "inside");
  fs::create_directory(dir_ / "sub");
  // This file really exists, so the system would open "sub/b" relative to the folder. Only the
  // check of the name keeps the view from reaching it.
  write("sub/b", "in a sub-folder");
  const DosTable t = table();
  const DosEntry& x = *t.resolve("x");
  for (const char* name : {"../x", "a/b", "sub/b", "a\\b", ".", "..", ""}) {
    // The table has no error code to give, so an invalid name is simply not found there, while the
    // view's own calls report kInvalidName.
    EXPECT_EQ(t.resolve(name), nullptr) << name;
    EXPECT_EQ(view_.open(name, Access::kRead).error, FileError::kInvalidName) << name;
    EXPECT_EQ(view_.remove(name), FileError::kInvalidName) << name;
    EXPECT_EQ(view_.createEmpty(name), FileError::kInvalidName) << name;
    EXPECT_EQ(view_.createAside(t, name).error, FileError::kInvalidName) << name;
    EXPECT_EQ(view_.rename(x, name, RenameClash::against(t)).error, FileError::kInvalidName) << name;
  }
  // Creating a name with a reserved character is invalid, whereas opening an existing a:b.jpg, as
  // tested above, is merely kNotFound.
  EXPECT_EQ(view_.createEmpty("a*b"), FileError::kInvalidName);
  EXPECT_EQ(read("x"), "inside");
  EXPECT_EQ(read("sub/b"), "in a sub-folder");
}

TEST_F(DosViewTest, CreationNeverFollowsALink) {
  // A path beside the test folder where nothing exists. Creating a file through the dangling link
  // would make one here, which is what the check further down looks for.
  const fs::path outside = dir_.string() + "-outside";
  ASSERT_EQ(symlink(outside.c_str(), (dir_ / "dangling.jpg").c_str()), 0);
  write("target.txt", "keep");
  ASSERT_EQ(symlink("target.txt", (dir_ / "link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ / "pipe.txt").c_str(), 0644), 0);

  // The link itself takes up the name, so creation fails even though its target is missing.
  EXPECT_EQ(view_.createEmpty("dangling.jpg"), FileError::kExists);
  EXPECT_EQ(view_.createEmpty("link.txt"), FileError::kExists);
  // The table does not show the FIFO, so nothing in it warns of the clash; the name is taken on
  // disk all the same and creation must fail.
  EXPECT_FALSE(view_.createAside(table(), "pipe.txt").ok());
  // For a redirection or a COPY destination a link, dangling or not, gives
  // way to a new file; what it points to is neither written nor created.
  for (const char* name : {"dangling.jpg", "LINK.TXT"}) {
    // "LINK.TXT" resolves to link.txt, so the new file appears under the spelling already on disk.
    Result<AsideFile> made = view_.createAside(table(), name);
    ASSERT_TRUE(made.ok()) << name;
    ASSERT_EQ(::write(made.value.fd(), "new", 3), 3);
    EXPECT_EQ(made.value.putInPlace(FileError::kNone), FileError::kNone);
  }
  // Checked without following links, so that neither a file nor a link may have appeared at the
  // outside path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_EQ(read("target.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir_ / "link.txt")));
  EXPECT_EQ(read("link.txt"), "new");
  EXPECT_EQ(read("dangling.jpg"), "new");
}

TEST_F(DosViewTest, CreateAsideReplacesAFileOrMakesANewOne) {
  write("Old.Txt", "old content");
  const DosTable t = table();
  Result<AsideFile> emptied = view_.createAside(t, "OLD.TXT");
  ASSERT_TRUE(emptied.ok());
  ASSERT_EQ(::write(emptied.value.fd(), "new", 3), 3);
  EXPECT_EQ(emptied.value.putInPlace(FileError::kNone), FileError::kNone);
  // The request said OLD.TXT, but the file keeps the spelling Old.Txt. The next check rules out a
  // second file beside it.
  EXPECT_EQ(read("Old.Txt"), "new");
  EXPECT_FALSE(exists("OLD.TXT"));

  // The name is not in the table, so a new file is made with the spelling given. Nothing is
  // written to it, and it still appears once put in place.
  Result<AsideFile> made = view_.createAside(t, "fresh.txt");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value.putInPlace(FileError::kNone), FileError::kNone);
  EXPECT_TRUE(exists("fresh.txt"));
  // The table was read before this file existed, but createEmpty goes by the disk and sees the
  // name.
  EXPECT_EQ(view_.createEmpty("fresh.txt"), FileError::kExists);
}

// A file with another name outside the folder is never emptied through
// this one, also when the name was looked up while it still held a file of
// its own and became the link only before the open, as another program
// could make it.
TEST_F(DosViewTest, CreateAsideGivesAHardLinkedNameANewFile) {
  const fs::path outside = dir_.string() + "-outside.txt";
  for (const bool swappedAfterLookup : {false, true}) {
    SCOPED_TRACE(swappedAfterLookup ? "linked after the look-up" : "linked before");
    std::ofstream(outside, std::ios::binary) << "outside";
    // In the second round liste.txt is a file of its own again, left by the replacement in the
    // first, so this write does not reach the outside file.
    write("liste.txt", "own");
    if (!swappedAfterLookup) {
      fs::remove(dir_ / "liste.txt");
      fs::create_hard_link(outside, dir_ / "liste.txt");
    }
    // Copied before the possible swap. In the second round its identity is that of a file which no
    // longer has the name, so createAside cannot rely on what was looked up.
    const DosEntry looked = view_.lookupExact("liste.txt").value;
    if (swappedAfterLookup) {
      fs::remove(dir_ / "liste.txt");
      fs::create_hard_link(outside, dir_ / "liste.txt");
    }
    Result<AsideFile> file = view_.createAside(&looked, "LISTE.TXT");
    ASSERT_TRUE(file.ok());
    ASSERT_EQ(::write(file.value.fd(), "new", 3), 3);
    EXPECT_EQ(file.value.putInPlace(FileError::kNone), FileError::kNone);
    EXPECT_EQ(read("liste.txt"), "new");
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
    // A count of one shows that liste.txt has become a separate file and no longer shares the
    // outside one.
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
    std::vector<std::string> onDisk;
    for (const auto& e : fs::directory_iterator(dir_)) onDisk.push_back(e.path().filename().string());
    // Exactly one name may remain: nothing used while replacing the file is left in the folder.
    EXPECT_EQ(onDisk, std::vector<std::string>{"liste.txt"});
  }
  // This file lies beside dir_, so TearDown would not remove it.
  fs::remove(outside);
}

TEST_F(DosViewTest, CreateEmptyUsesTheUmask) {
  const mode_t previous = umask(027);
  const FileError created = view_.createEmpty("new.jpg");
  // The umask belongs to the whole process, so it is restored before any assertion can leave the
  // test.
  umask(previous);
  ASSERT_EQ(created, FileError::kNone);
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "new.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 0666 without the bits of 027 is 0640: the owner may read and write, the group may read, others
  // get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 0);
}

// A link is listed with its target's size and identity, yet removal has to act on the link's own
// name.
TEST_F(DosViewTest, DeletingALinkRemovesTheLinkOnly) {
  write("target.jpg", "keep");
  ASSERT_EQ(symlink("target.jpg", (dir_ / "link.jpg").c_str()), 0);
  EXPECT_EQ(view_.remove("link.jpg"), FileError::kNone);
  EXPECT_FALSE(exists("link.jpg"));
  EXPECT_EQ(read("target.jpg"), "keep");
}

TEST_F(DosViewTest, RenamingNeverReplaces) {
  write("a.jpg", "A");
  write("b.gif", "B");
  ASSERT_EQ(mkfifo((dir_ / "fifo.gif").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling.gif").c_str()), 0);
  const DosTable t = table();
  const DosEntry& a = *t.resolve("a.jpg");
  // "B.GIF" is free on a case-sensitive disk and clashes only by DOS rules, so it is left out of
  // the knownFree() loop, where no such comparison is asked for. The FIFO and the dangling link
  // are not in the table, but their exact names are taken on disk.
  for (const char* taken : {"b.gif", "B.GIF", "fifo.gif", "dangling.gif"}) {
    EXPECT_EQ(view_.rename(a, taken, RenameClash::against(t)).error, FileError::kExists) << taken;
    EXPECT_EQ(view_.rename(a, taken, RenameClash::byReadingTheFolder()).error, FileError::kExists) << taken;
  }
  // A name wrongly held to be free still never replaces its exact name.
  for (const char* taken : {"b.gif", "fifo.gif", "dangling.gif"})
    EXPECT_EQ(view_.rename(a, taken, RenameClash::knownFree()).error, FileError::kExists) << taken;
  EXPECT_EQ(read("b.gif"), "B");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.gif"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "dangling.gif")));
  // A new name that means the entry itself changes nothing.
  EXPECT_EQ(view_.rename(a, "A.JPG", RenameClash::against(t)).error, FileError::kNone);
  EXPECT_TRUE(exists("a.jpg"));
  EXPECT_FALSE(exists("A.JPG"));
  // The first rename that changes the folder. From here on t and a describe a name that is gone,
  // hence the fresh look-up below.
  EXPECT_EQ(view_.rename(a, "a.gif", RenameClash::against(t)).error, FileError::kNone);
  EXPECT_EQ(read("a.gif"), "A");
  EXPECT_FALSE(exists("a.jpg"));
  // Without a table: a FIFO is not seen, so a name equal to it but for case
  // is free; renameat2 still refuses its exact name.
  const DosEntry moved = view_.lookupExact("a.gif").value;
  EXPECT_EQ(view_.rename(moved, "FIFO.GIF", RenameClash::byReadingTheFolder()).error, FileError::kNone);
  EXPECT_EQ(read("FIFO.GIF"), "A");
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.gif"));
}

TEST_F(DosViewTest, MatchingUsesAliasesOnlyForShortPatterns) {
  write("photo.jpeg", "");  // alias PHOTO~1.JPE
  write("urlaub.jpg", "");
  write("x.jpg.bak", "");  // alias XJPG~1.BAK
  write("Beach Day.JPG", "");
  // "*.jpg" must find neither photo.jpeg, whose alias ends in .JPE, nor x.jpg.bak. "*.jpeg" has a
  // four-letter extension that no alias can have, so it matches by the long name. Expected names
  // are in DIR order.
  const DosTable t = table();
  static const struct {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.jpg", {"Beach Day.JPG", "urlaub.jpg"}},
      {"*.jpeg", {"photo.jpeg"}},
      {"*.jpe", {"photo.jpeg"}},  // through the alias
      {"PHOTO~1.*", {"photo.jpeg"}},
      {"*.gif", {}},
      {"*.*", {"Beach Day.JPG", "photo.jpeg", "urlaub.jpg", "x.jpg.bak"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const DosEntry* e : t.matching(c.pattern)) found.push_back(e->name);
    EXPECT_EQ(found, c.names) << c.pattern;
  }
}

// Names of every awkward kind, many sharing their first six letters: each
// gets its own valid 8.3 alias, and each alias leads back to its file.
TEST_F(DosViewTest, EveryAliasIsUniqueValidAndResolvesBack) {
  // The UTF-8 names are split into pieces because a hex escape takes in every hex digit after it:
  // without the break, the b and e of "ber" would become part of the \xbc before them.
  std::vector<std::string> made = {"beach day.gif",
                                   ".gif",
                                   "...hidden.jpg",
                                   "a+b,c;d=e[f]g.jpeg",
                                   "hot+cold",
                                   "\xc3\xbc"
                                   "ber gr\xc3\xb6\xc3\x9f"
                                   "e.jpg",
                                   "x.y.z.w",
                                   "notiz.",
                                   "UPPER.JPG",
                                   "upper.jpg",
                                   std::string(200, 'L') + ".jpg",
                                   "caf\xc3\xa9.gif"};
  // The numbers reach three digits here, so the letters before the ~ must give way: ~200 leaves
  // room for four of the eight characters.
  for (int i = 0; i < 200; ++i) made.push_back("picture " + std::to_string(i) + ".jpg");
  // Each file holds its own name, so reading it back later tells which file an alias really
  // opened.
  for (const std::string& name : made) write(name, name);
  const DosTable t = table();
  ASSERT_EQ(t.entries().size(), made.size());
  std::set<std::string> aliases;
  for (const DosEntry& e : t.entries()) {
    EXPECT_TRUE(isValid83(e.alias)) << e.name << " -> " << e.alias;
    EXPECT_TRUE(aliases.insert(e.alias).second) << e.alias;
    for (const std::string& form : {e.alias, std::string(e.name)}) {
      const DosEntry* back = t.resolve(form);
      ASSERT_NE(back, nullptr) << form;
      EXPECT_EQ(back->name, e.name) << form;
    }
    // The alias in lower case, unless that is exactly the name of a file.
    const std::string lowerAlias = lowerAscii(e.alias);
    // UPPER.JPG and upper.jpg are the case left out here: the alias UPPER.JPG in lower case is
    // exactly the other file's name, and an exact name wins.
    if (std::find(made.begin(), made.end(), lowerAlias) == made.end()) {
      const DosEntry* lower = t.resolve(lowerAlias);
      ASSERT_NE(lower, nullptr) << e.alias;
      EXPECT_EQ(lower->name, e.name) << e.alias;
    }
    Result<os::Fd> opened = view_.open(t.resolve(e.alias)->name, Access::kRead);
    ASSERT_TRUE(opened.ok()) << e.alias;
    // Larger than the longest content, 204 bytes, so one read can take in the whole name.
    char buffer[300];
    const ssize_t n = ::read(opened.value.fd(), buffer, sizeof buffer);
    // A failed read gives -1, which as a string length would turn into a huge number; it is taken
    // as empty instead.
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), e.name) << e.alias;
  }
}

// A table of 100,000 names that share their first six letters, given in
// reverse: sorted, numbered in DIR order, and every alias found again.
TEST(DosTableTest, LargeTableSortsNumbersAndResolves) {
  constexpr int kCount = 100000;
  std::vector<DosEntry> entries(kCount);
  for (int i = 0; i < kCount; ++i) {
    char name[32];
    // Entry 0 is "Holiday 099999.jpg" and the last is "Holiday 000000.jpg". The fixed width of six
    // digits makes text order equal to number order.
    std::snprintf(name, sizeof name, "Holiday %06d.jpg", kCount - 1 - i);
    entries[i].name = name;
  }
  const DosTable t(std::move(entries));
  ASSERT_EQ(t.entries().size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const DosEntry& e = t.entries()[i];
    char name[32];
    std::snprintf(name, sizeof name, "Holiday %06d.jpg", i);
    ASSERT_EQ(e.name, name);
    // Numbers start at 1 in sorted order, so "Holiday 000000.jpg" at index 0 gets number 1,
    // whatever order the entries came in.
    ASSERT_EQ(e.alias, generatedAlias(e.name, i + 1)) << e.name;
    // Comparing addresses shows that resolve returns the table's own entry and not merely one that
    // looks alike.
    ASSERT_EQ(t.resolve(e.alias), &e) << e.alias;
    ASSERT_EQ(t.resolve(lowerAscii(e.name)), &e) << e.name;
  }
}

TEST_F(DosViewTest, FreeBytesAgreeWithTheFileSystem) {
  const Result<std::uint64_t> free = view_.freeBytes();
  ASSERT_TRUE(free.ok());
  // This is the space open to an unprivileged process, which can be less than all free blocks.
  // Both figures are unsigned, so the check below subtracts the smaller from the larger to avoid
  // wrapping round.
  const std::uint64_t expected = fs::space(dir_).available;
  // Other programs write meanwhile; a megabyte either way is the same answer.
  EXPECT_LT(free.value > expected ? free.value - expected : expected - free.value, 1u << 20);
}

// What a DIR pattern may list is picked out while the folder is read: the
// same entries with the same aliases as the table of the whole folder cut
// down to them, also where an extension comes to be kept only by a name
// read after entries of that extension (bild.jpe, left out until a name
// matching *.jpeg shows that aliases ending .JPE are listed), which makes
// the folder be read again.
TEST_F(DosViewTest, TableOfWhatAPatternMayListIsTheWholeTableCutDown) {
  for (int i = 0; i < 60; ++i) write("bild" + std::to_string(i) + ".jpe", "e");
  write("urlaub am meer.jpeg", "j");
  write("urlaub.jpg", "g");
  // This real name occupies the alias that "urlaub am meer.jpeg" would otherwise get, so a table
  // cut down too far would number that file wrongly.
  write("URLAUB~1.JPE", "looks like an alias");
  write("urlaubsbild.gif", "f");
  write("notiz.txt", "t");
  write("a.jpeg.bak", "b");
  ASSERT_EQ(mkdir((dir_ / "album.jpeg").c_str(), 0755), 0);
  const Result<DosTable> whole = view_.read(Detail::kNames);
  ASSERT_TRUE(whole.ok());
  // "*~1*" can match through generated aliases, and "*.png" fits none of the files.
  for (const char* pattern : {"*.jpeg", "*.jpe", "*.jpg", "*.gif", "*.*", "*", "urlaub*", "*~1*", "*.bak", "*.png"}) {
    SCOPED_TRACE(pattern);
    const Result<NameTable> listable = view_.readListable(pattern);
    ASSERT_TRUE(listable.ok());
    std::vector<DosEntry> plain = whole.value.entries();
    // The aliases are emptied so that the table built next works them out itself from the names
    // and the pattern.
    for (DosEntry& entry : plain) entry.alias.clear();
    const DosTable cut(std::move(plain), pattern);
    ASSERT_EQ(listable.value.size(), cut.entries().size());
    for (std::size_t i = 0; i < cut.entries().size(); ++i) {
      EXPECT_EQ(listable.value.name(i), cut.entries()[i].name);
      EXPECT_EQ(listable.value.alias(i), cut.entries()[i].alias) << cut.entries()[i].name;
    }
    std::vector<std::string> listed, expected;
    // Here matching gives indexes into the name table, not pointers. The final comparison shows
    // that listing from the reduced table gives the same names, aliases and order as listing from
    // the whole one.
    for (const std::uint32_t k : listable.value.matching(pattern))
      listed.push_back(std::string(listable.value.name(k)) + " " + std::string(listable.value.alias(k)));
    for (const DosEntry* entry : whole.value.matching(pattern)) expected.push_back(entry->name + " " + entry->alias);
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
}  // namespace tw::dos
