// lower-bound-mt [-j N] [-r] [DIR]: the least work a check of a folder needs
// on as many threads as the machine has cores, as a yardstick for the
// extended check: every *.gif, *.jpg and *.jpeg (extension in any case) is
// opened, fstat'ed, its first ten bytes read, and closed, as a probe that
// must know it read a regular file does. Nothing is reported, renamed or
// kept in order.
//
// Every thread works on a table of descriptors of its own (unshare with
// CLONE_FILES), so that no open or close waits for another thread's.
//   - A folder (no -r): one thread reads it, a buffer of entries at a time,
//     and hands the pictures' names out as it reads them; every thread, the
//     reader too once it is through, probes the names, a few at a time.
//   - A tree (-r): the folders are the work. A thread takes a folder not
//     taken yet, reads it and probes its pictures as it reads; the folders
//     it finds go to whichever thread is free. Links are not followed.
// -j N sets the threads (default: the cores this process may run on).
// Prints what it found, as lower-bound does.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "yardstick.h"

namespace {

using yardstick::Counts;
using yardstick::isPictureName;

// One cache line each: the threads count without sharing one.
struct alignas(64) ThreadCounts {
  Counts counts;
};

void probe(int dirFd, const char* name, Counts& counts) {
  ++counts.pictures;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ++counts.failed;
    return;
  }
  struct stat st;
  char header[10] = {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const ssize_t n = regular ? ::read(fd, header, sizeof header) : -1;
  ::close(fd);
  counts.countRead(header, n);
}

// The entries of a folder as the system hands them out, a buffer at a time.
struct LinuxDirent {
  std::uint64_t ino;
  std::int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

constexpr std::size_t kEntryBuffer = 64 * 1024;

// Reads the next buffer of `fd`'s entries into `buffer`: the bytes read, 0
// at the end, -1 on an error.
long readEntries(int fd, char* buffer) { return ::syscall(SYS_getdents64, fd, buffer, kEntryBuffer); }

template <typename Each>
void forEachEntry(const char* buffer, long bytes, Each&& each) {
  for (long at = 0; at < bytes;) {
    const auto* entry = reinterpret_cast<const LinuxDirent*>(buffer + at);
    at += entry->reclen;
    if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
    each(entry->name, entry->type);
  }
}

void ownTable() {
  if (::unshare(CLONE_FILES) != 0) {
    std::perror("lower-bound-mt: unshare");
    std::exit(1);
  }
}

// A folder: the reader publishes the names of its pictures, the probing
// threads claim them a few at a time, by their number.
class FlatFolder {
 public:
  explicit FlatFolder(int dirFd) : dirFd_(dirFd) {}

  // On the reading thread: reads the whole folder, handing each buffer's
  // pictures out at once. False on an error of the folder read.
  bool read() {
    std::size_t count = 0;
    for (;;) {
      buffers_.push_back(std::make_unique<char[]>(kEntryBuffer));
      char* buffer = buffers_.back().get();
      const long bytes = readEntries(dirFd_, buffer);
      if (bytes <= 0) {
        published_.store(count | kDone, std::memory_order_release);
        published_.notify_all();
        return bytes == 0;
      }
      forEachEntry(buffer, bytes, [&](const char* name, unsigned char) {
        if (!isPictureName(name)) return;
        if (count == kSegment * kSegments) {
          std::fprintf(stderr, "lower-bound-mt: more pictures than it can hold\n");
          std::exit(1);
        }
        if (count % kSegment == 0) segments_[count / kSegment] = std::make_unique<const char*[]>(kSegment);
        segments_[count / kSegment][count % kSegment] = name;
        ++count;
      });
      published_.store(count, std::memory_order_release);
      published_.notify_all();
    }
  }

  // On any thread: probes names as they come until all are probed.
  void probeAll(Counts& counts) {
    for (;;) {
      const std::size_t first = next_.fetch_add(kClaim, std::memory_order_relaxed);
      for (std::size_t i = first; i < first + kClaim; ++i) {
        const char* name = nameAt(i);
        if (name == nullptr) return;
        probe(dirFd_, name, counts);
      }
    }
  }

 private:
  static constexpr std::size_t kDone = std::size_t{1} << 63;
  static constexpr std::size_t kSegment = 4096;
  static constexpr std::size_t kSegments = 1 << 14;  // 67 million names
  static constexpr std::size_t kClaim = 8;

  // The name of picture i once it is read; nullptr when the folder has
  // fewer.
  const char* nameAt(std::size_t i) {
    std::size_t published = published_.load(std::memory_order_acquire);
    while (i >= (published & ~kDone)) {
      if ((published & kDone) != 0) return nullptr;
      published_.wait(published, std::memory_order_acquire);
      published = published_.load(std::memory_order_acquire);
    }
    return segments_[i / kSegment][i % kSegment];
  }

  const int dirFd_;
  std::vector<std::unique_ptr<char[]>> buffers_;  // the names live in them
  std::unique_ptr<std::unique_ptr<const char*[]>[]> segments_ =
      std::make_unique<std::unique_ptr<const char*[]>[]>(kSegments);
  std::atomic<std::size_t> published_ = 0;  // names handed out, and kDone at the end
  alignas(64) std::atomic<std::size_t> next_ = 0;
};

// A tree: the folders not taken yet, by their paths from the top.
class Tree {
 public:
  explicit Tree(int topFd) : topFd_(topFd) { waiting_.push_back("."); }

  // On any thread: takes folders and probes their pictures until every
  // folder is done.
  void work(Counts& counts, bool& failed) {
    const auto buffer = std::make_unique<char[]>(kEntryBuffer);
    std::string path;
    while (take(path)) {
      if (!probeFolder(path, buffer.get(), counts)) failed = true;
      done();
    }
  }

 private:
  bool take(std::string& path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || busy_ == 0; });
    if (waiting_.empty()) return false;
    path = std::move(waiting_.front());
    waiting_.pop_front();
    ++busy_;
    return true;
  }

  void done() {
    const std::lock_guard lock(mutex_);
    if (--busy_ == 0 && waiting_.empty()) changed_.notify_all();
  }

  void found(std::string path) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(path));
    }
    changed_.notify_one();
  }

  bool probeFolder(const std::string& path, char* buffer, Counts& counts) {
    const int fd = ::openat(topFd_, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (;;) {
      const long bytes = readEntries(fd, buffer);
      if (bytes <= 0) {
        ok = bytes == 0;
        break;
      }
      forEachEntry(buffer, bytes, [&](const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR)
          found(path + '/' + name);
        else if (type != DT_LNK && isPictureName(name))
          probe(fd, name, counts);
      });
    }
    ::close(fd);
    return ok;
  }

  const int topFd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;
  unsigned busy_ = 0;  // threads on a folder
};

unsigned cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: lower-bound-mt [-j N] [-r] [DIR]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = cores();
  bool tree = false;
  const char* dir = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-r") {
      tree = true;
    } else if (arg == "-j" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (threads == 0 || threads > 1024) usage();
    } else if (!arg.empty() && arg[0] != '-') {
      dir = argv[i];
    } else {
      usage();
    }
  }
  const int dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    std::fprintf(stderr, "lower-bound-mt: %s: %s\n", dir, std::strerror(errno));
    return 1;
  }
  std::vector<ThreadCounts> counts(threads);
  std::vector<char> failed(threads, 0);
  std::vector<std::thread> others;
  if (tree) {
    Tree work(dirFd);
    for (unsigned t = 1; t < threads; ++t)
      others.emplace_back([&, t] {
        ownTable();
        bool fail = false;
        work.work(counts[t].counts, fail);
        failed[t] = fail;
      });
    bool fail = false;
    work.work(counts[0].counts, fail);
    failed[0] = fail;
    for (std::thread& thread : others) thread.join();
  } else {
    FlatFolder folder(dirFd);
    for (unsigned t = 1; t < threads; ++t)
      others.emplace_back([&, t] {
        ownTable();
        folder.probeAll(counts[t].counts);
      });
    // This thread keeps the process's table, which the others no longer
    // share: it reads the folder, then probes with them.
    failed[0] = !folder.read();
    folder.probeAll(counts[0].counts);
    for (std::thread& thread : others) thread.join();
  }
  ::close(dirFd);
  Counts total;
  for (const ThreadCounts& each : counts) total.add(each.counts);
  for (const char fail : failed)
    if (fail != 0) {
      std::fprintf(stderr, "lower-bound-mt: %s: a folder could not be read\n", dir);
      return 1;
    }
  total.print();
  return 0;
}
