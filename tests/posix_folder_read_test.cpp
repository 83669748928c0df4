// Folders read on a file system that tells no entry types (DT_UNKNOWN, as
// some network and FUSE file systems give them): both faces, the DOS view
// of the classic run and its interpreter and the extended check's folder
// of real names, see every entry as they see it where the types are told.
#include "os/posix_folder_read.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_view.h"
#include "e2e.h"
#include "os/real_folder.h"

namespace tw {
namespace {

using namespace tw::testing;

// Every entry kind a folder can hold, a name of each in another letter
// case, so that looking them up ignoring case reads the folder too.
void fillWithEveryKind(const TempFolder& folder) {
  folder.write("Bild.jpg", "GIF89a");
  folder.write("leer.gif", "");
  fs::create_directory(folder / "Album");
  fs::create_symlink("Bild.jpg", folder / "verweis.jpg");
  fs::create_directory_symlink("Album", folder / "Ordnerverweis");
  fs::create_symlink("fehlt.jpg", folder / "insleere.jpg");
  ASSERT_EQ(mkfifo((folder / "rohr.jpg").c_str(), 0600), 0);
}

// Sets the kinds untold for its lifetime.
struct KindsUntold {
  KindsUntold() { os::setKindsUntoldForTesting(true); }
  ~KindsUntold() { os::setKindsUntoldForTesting(false); }
};

// All of an entry, or what a read of names alone tells of it.
std::string describe(const dos::DosEntry& e, dos::Detail detail = dos::Detail::kFull) {
  std::ostringstream out;
  out << e.name << " " << e.alias << " folder=" << e.isFolder;
  if (detail == dos::Detail::kFull)
    out << " size=" << e.size << " modified=" << e.modified << " readOnly=" << e.readOnly << " id=" << e.id.device
        << ":" << e.id.inode;
  return out.str();
}

// All that the DOS view shows of the folder, each way it reads one.
std::vector<std::string> dosViewOf(const fs::path& path) {
  std::vector<std::string> seen;
  const Result<dos::DosView> view = dos::DosView::openFolder(path.string());
  EXPECT_TRUE(view.ok());
  for (const dos::Detail detail : {dos::Detail::kFull, dos::Detail::kNames}) {
    const Result<dos::DosTable> table = view.value.read(detail);
    EXPECT_TRUE(table.ok());
    seen.push_back(detail == dos::Detail::kFull ? "full read" : "names read");
    for (const dos::DosEntry& e : table.value.entries()) seen.push_back(describe(e, detail));
  }
  for (const auto& [what, names] : {std::pair{"readNames", view.value.readNames()},
                                    std::pair{"readListable *.jpg", view.value.readListable("*.jpg")}}) {
    EXPECT_TRUE(names.ok());
    seen.push_back(what);
    for (std::size_t k = 0; k < names.value.size(); ++k)
      seen.push_back(std::string(names.value.name(k)) + " " + std::string(names.value.alias(k)));
  }
  std::set<std::string> each;
  EXPECT_EQ(view.value.eachName([&](std::string_view name) { each.insert(std::string(name)); }), FileError::kNone);
  seen.push_back("eachName");
  seen.insert(seen.end(), each.begin(), each.end());
  for (const char* name : {"Bild.jpg", "BILD.JPG", "leer.gif", "LEER.GIF", "album", "VERWEIS.JPG", "ordnerverweis",
                           "insleere.jpg", "INSLEERE.JPG", "rohr.jpg", "ROHR.JPG", "ORDNER~1"}) {
    const Result<dos::DosEntry> found = view.value.resolve(name);
    seen.push_back(std::string("resolve ") + name + ": " +
                   (found.ok() ? describe(found.value) : std::string(fileErrorName(found.error))));
  }
  return seen;
}

std::map<std::string, EntryKind> realFolderOf(const fs::path& path) {
  std::map<std::string, EntryKind> kinds;
  const auto folder = openRealFolder(path.string(), nullptr);
  EXPECT_TRUE(folder.ok());
  const auto listed = folder.value->list();
  EXPECT_TRUE(listed.ok());
  for (const RealEntry& entry : listed.value) kinds[entry.name] = entry.kind;
  return kinds;
}

TEST(UntoldKinds, BothFacesSeeTheSameEntriesAsWhereTheTypesAreTold) {
  TempFolder folder;
  fillWithEveryKind(folder);
  const std::vector<std::string> told = dosViewOf(folder.path());
  const std::map<std::string, EntryKind> real = realFolderOf(folder.path());
  // What the told types give, as the DOS view and the check see it.
  EXPECT_EQ(real, (std::map<std::string, EntryKind>{{"Album", EntryKind::kFolder},
                                                    {"Bild.jpg", EntryKind::kFile},
                                                    {"Ordnerverweis", EntryKind::kLink},
                                                    {"insleere.jpg", EntryKind::kLink},
                                                    {"leer.gif", EntryKind::kFile},
                                                    {"rohr.jpg", EntryKind::kOther},
                                                    {"verweis.jpg", EntryKind::kLink}}));
  // The DOS view sees what a link points to, and no dangling link or FIFO.
  const Result<dos::DosView> view = dos::DosView::openFolder(folder.path().string());
  ASSERT_TRUE(view.ok());
  const Result<dos::DosTable> table = view.value.read();
  std::vector<std::string> visible;
  for (const dos::DosEntry& e : table.value.entries()) visible.push_back(e.name + (e.isFolder ? "/" : ""));
  EXPECT_EQ(visible, (std::vector<std::string>{"Album/", "Bild.jpg", "leer.gif", "Ordnerverweis/", "verweis.jpg"}));
  const KindsUntold untold;
  EXPECT_EQ(dosViewOf(folder.path()), told);
  EXPECT_EQ(realFolderOf(folder.path()), real);
}

// The names kept from the start of a run are of use only where every
// entry's kind is known: a folder that tells none gives a table marked
// unsteady (read again when needed), never one that leaves entries out.
TEST(UntoldKinds, NamesKeptFromTheStartAreUnsteadyWhereNoKindIsTold) {
  TempFolder folder;
  folder.write("Bild.jpg", "GIF89a");
  fs::create_directory(folder / "Album");
  ASSERT_EQ(mkfifo((folder / "rohr.jpg").c_str(), 0600), 0);
  const Result<dos::DosView> view = dos::DosView::openFolder(folder.path().string());
  ASSERT_TRUE(view.ok());
  for (const bool noTypes : {false, true}) {
    SCOPED_TRACE(noTypes ? "kinds untold" : "kinds told");
    os::setKindsUntoldForTesting(noTypes);
    dos::NameTable table;
    bool steady = false;
    std::set<std::string> visited;
    const FileError read =
        view.value.readNamesAndEachName([&](std::string_view name) { visited.insert(std::string(name)); }, table,
                                        steady);
    os::setKindsUntoldForTesting(false);
    EXPECT_EQ(read, FileError::kNone);
    EXPECT_EQ(visited, (std::set<std::string>{"Album", "Bild.jpg", "rohr.jpg"}));
    EXPECT_EQ(steady, !noTypes);
    if (!steady) continue;
    table.finish();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.name(0), "Album");
    EXPECT_EQ(table.name(1), "Bild.jpg");
  }
}

}  // namespace
}  // namespace tw
