// DIR looking its entries up on several threads writes the very listing
// one thread writes: over a folder of every kind of name, and when the
// look-ups come back in another order, as on a file system that answers
// slowly for some names.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "command/dir_command.h"
#include "e2e.h"

namespace tw::command {
namespace {

using namespace tw::testing;

// Runs in the folder for the lifetime of the object.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

// A folder of every kind of name the tests know: 8.3 names in both cases
// and their case twins, names with spaces, long names, names that share
// their first six letters (aliases up to ~N past 9), leading dots, several
// dots, no extension, a trailing dot, names holding '~' and looking like
// aliases, UTF-8 names, sub-folders, sizes that need grouping; on POSIX also
// names no volume could hold, links, a dangling link, a FIFO and a
// read-only file. Times differ, and runs of files share a second.
void fillWithEveryKindOfName(const TempFolder& folder) {
  std::vector<std::string> names = {"urlaub.jpg",
                                    "URLAUB.JPG",
                                    "Urlaub.Jpg",
                                    "beach day.gif",
                                    "Beach Day.JPG",
                                    "beach day.jpeg",
                                    "BEACHD~1.GIF",
                                    "bild.jpeg",
                                    "a.jpg.part",
                                    "x.jpg.bak",
                                    "...hidden.jpg",
                                    ".gif",
                                    "a+b,c;d=e[f]g.jpeg",
                                    "hot+cold",
                                    "x.y.z.w",
                                    "notiz.",
                                    "\xc3\xbc"
                                    "ber gr\xc3\xb6\xc3\x9f"
                                    "e.jpg",
                                    "caf\xc3\xa9.gif",
                                    "sommerurlaub-am-meer.gif",
                                    "sonnenuntergang-2026.jpg",
                                    std::string(200, 'L') + ".jpg",
                                    "DSC00002.JPG",
                                    "abc",
                                    "tilde~name.jpg",
                                    "Old.Txt"};
  for (int i = 0; i < 120; ++i) names.push_back("urlaub am meer " + std::to_string(i) + ".jpg");
  for (int i = 0; i < 40; ++i) names.push_back("p" + std::to_string(1000 + i) + ".gif");
  for (std::size_t i = 0; i < names.size(); ++i)
    folder.write(names[i], std::string(i * 37 % 1500, 'x'));
  folder.write("gross.jpg", std::string(1'234'567, 'g'));
  fs::create_directory(folder / "album");
  fs::create_directory(folder / "bilder.jpg");
  // Times in runs: a second shared by a few, then the next.
  const auto now = fs::file_time_type::clock::now();
  std::size_t k = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    std::error_code ec;
    fs::last_write_time(entry.path(), now - std::chrono::hours(24 * 40) + std::chrono::minutes(7 * (k++ / 3)), ec);
  }
#ifndef _WIN32
  for (const char* hidden : {"ctl\x01.jpg", "tab\t.jpg", "a:b.jpg", "a*b.jpg", "a?b.jpg"}) folder.write(hidden, "h");
  folder.write("\xff\xfe raw bytes.jpg", "raw");
  fs::create_symlink("urlaub.jpg", folder / "link.jpg");
  fs::create_symlink("album", folder / "folderlink");
  fs::create_symlink("no-such-file", folder / "dangling.jpg");
  ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0644), 0);
  folder.write("locked.jpg", "locked");
  fs::permissions(folder / "locked.jpg", fs::perms::owner_write, fs::perm_options::remove);
#endif
}

// The listing up to the free bytes, which other programs change between
// two listings.
std::string listingOf(const std::vector<std::string_view>& args, const DirLookups& lookups) {
  const auto view = dos::DosView::openCurrent();
  EXPECT_TRUE(view.ok());
  Output out;
  EXPECT_TRUE(runDirWith(view.value, args, out, lookups));
  std::string text = out.collected();
  const std::size_t folders = text.rfind(" Verzeichnis(se)");
  EXPECT_NE(folders, std::string::npos) << text;
  // From the entries on: the folder line shows the folder's DOS short form,
  // whose aliases change as other tests' folders come and go beside it.
  const std::size_t entries = text.find("\r\n\r\n", text.find(" Verzeichnis von "));
  EXPECT_NE(entries, std::string::npos) << text;
  return text.substr(entries, folders - entries);
}

DirLookups lookupsOf(unsigned threads, std::size_t piece = 64, std::size_t piecesAhead = 8,
                     std::function<Result<dos::DosEntry>(std::string_view)> lookup = {}) {
  DirLookups lookups;
  lookups.threads = threads;
  lookups.piece = piece;
  lookups.piecesAhead = piecesAhead;
  lookups.lookup = std::move(lookup);
  return lookups;
}

DirLookups oneThread() { return lookupsOf(1); }

TEST(DirOnThreads, ListsByteForByteAsOneThreadOverEveryKindOfName) {
  TempFolder folder;
  fillWithEveryKindOfName(folder);
  const InFolder in(folder.path());
  for (const char* pattern : {"*.*", "*", "*.jpg", "*.gif", "*.jpeg", "*.jpe", "*~1*", "urlaub*", "b*.*", "*.txt"}) {
    SCOPED_TRACE(pattern);
    const std::vector<std::string_view> args{pattern};
    const std::string alone = listingOf(args, oneThread());
    ASSERT_NE(alone.find("\r\n"), std::string::npos);
    for (const unsigned threads : {2u, 4u, 7u}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        SCOPED_TRACE(threads);
        SCOPED_TRACE(chunk);
        EXPECT_EQ(listingOf(args, lookupsOf(threads, chunk, 2)), alone);
      }
    }
    // As the command runs it, on as many threads as the machine gives.
    EXPECT_EQ(listingOf(args, DirLookups{}), alone);
  }
  // The folder really holds what makes a listing hard: sizes that need
  // grouping, a sub-folder, generated aliases (on POSIX past ~9; Wine
  // gives aliases of its own).
  const std::string all = listingOf({}, oneThread());
  for (const char* part : {"1.234.567", "~", "<DIR>", "URLAUB   JPG"})
    EXPECT_NE(all.find(part), std::string::npos) << part;
#ifndef _WIN32
  EXPECT_NE(all.find("~10"), std::string::npos);
#endif
}

// A file system that answers slowly for some names: the look-ups are let
// through one at a time in an order that is not DIR's (the first entry
// last, the others shuffled), every one of them waiting on its own thread,
// and one entry is gone by the time it is looked up.
TEST(DirOnThreads, LooksUpOutOfOrderAndStillListsInDirOrder) {
  TempFolder folder;
  for (int i = 0; i < 24; ++i) folder.write("bild" + std::to_string(100 + i) + ".jpg", std::string(i, 'b'));
  folder.write("long picture name.jpg", "long");
  const InFolder in(folder.path());
  const auto view = dos::DosView::openCurrent();
  ASSERT_TRUE(view.ok());
  const std::string gone = "bild107.jpg";
  const auto realLookup = [&](std::string_view name) -> Result<dos::DosEntry> {
    if (name == gone) return {dos::DosEntry{}, FileError::kNotFound};
    return view.value.lookupExact(name);
  };
  const std::vector<std::string_view> args{"*.jpg"};
  const std::string alone = listingOf(args, lookupsOf(1, 64, 8, realLookup));
  EXPECT_EQ(alone.find(gone), std::string::npos);

  // The order the look-ups are let through: DIR order reversed in pairs,
  // the first of all last.
  std::vector<std::string> dirOrder;
  {
    const auto table = view.value.read();
    ASSERT_TRUE(table.ok());
    for (const dos::DosEntry* entry : table.value.matching("*.jpg")) dirOrder.push_back(entry->name);
  }
  ASSERT_EQ(dirOrder.size(), 25u);
  std::vector<std::string> letThrough;
  for (std::size_t i = 1; i + 1 < dirOrder.size(); i += 2) {
    letThrough.push_back(dirOrder[i + 1]);
    letThrough.push_back(dirOrder[i]);
  }
  if (dirOrder.size() % 2 == 0) letThrough.push_back(dirOrder.back());
  letThrough.push_back(dirOrder.front());
  ASSERT_EQ(letThrough.size(), dirOrder.size());

  std::mutex lock;
  std::condition_variable turned;
  std::size_t turn = 0;
  std::vector<std::string> answered;
  const auto slowLookup = [&](std::string_view name) {
    const std::size_t mine = static_cast<std::size_t>(
        std::find(letThrough.begin(), letThrough.end(), std::string(name)) - letThrough.begin());
    std::unique_lock held(lock);
    turned.wait(held, [&] { return turn == mine; });
    answered.emplace_back(name);
    ++turn;
    turned.notify_all();
    return realLookup(name);
  };
  // A thread per entry (the caller among them), so that every look-up can
  // wait for its turn at once.
  const std::string listed = listingOf(args, lookupsOf(25, 1, 1, slowLookup));
  EXPECT_EQ(answered, letThrough);
  EXPECT_EQ(listed, alone);
}

}  // namespace
}  // namespace tw::command
