// The threads that probe the files of the check ahead of the one that
// reports and acts, across folders: the walk queues the probes of a folder
// as it reads it (and of the folders after it), each probe's finding goes
// where the caller said, and the caller waits for (or makes) the probes
// it needs before it reports them. At most a window of probes is queued
// and not yet taken, so memory stays small however large a folder is.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "os/in_order_pool.h"
#include "os/real_folder.h"
#include "scan/picture_type.h"

namespace tw::scan {

// What a probe found, as the check decides on it: four bytes, so that a
// folder of a million files keeps them beside its names.
struct Finding {
  static constexpr std::uint8_t kProbed = 1;    // made; else no probe came to it
  static constexpr std::uint8_t kEmpty = 2;     // no byte, and a size of 0
  static constexpr std::uint8_t kReadOnly = 4;  // the owner may not write it

  std::uint8_t error = 0;  // FileError: why the probe failed
  std::uint8_t type = static_cast<std::uint8_t>(PictureType::kUnknown);
  std::uint8_t plain = static_cast<std::uint8_t>(PlainKind::kNone);  // of an unknown type
  std::uint8_t bits = 0;

  bool probed() const { return (bits & kProbed) != 0; }
  bool ok() const { return fileError() == FileError::kNone; }
  FileError fileError() const { return static_cast<FileError>(error); }
  PictureType pictureType() const { return static_cast<PictureType>(type); }
  PlainKind plainKind() const { return static_cast<PlainKind>(plain); }
  bool empty() const { return (bits & kEmpty) != 0; }
  bool readOnly() const { return (bits & kReadOnly) != 0; }
};
static_assert(sizeof(Finding) == 4);

// The finding of a probe, its type decided (picture_type.h).
Finding findingOf(const Result<Probe>& probe);

// Work in one folder that a probing thread may take whole: read it and
// probe its files there, as the walk has a small folder read ahead.
class FolderTask {
 public:
  virtual ~FolderTask() = default;
  // Runs on whatever thread, with the folder as that thread may use it.
  virtual void run(const RealFolder& here) = 0;
  // Whether it ran (written by the thread that ran it, read once it is
  // settled): a thread that could not have the folder leaves it undone.
  bool ran = false;
};

// The clock by which the probes made on the caller alone are timed
// (ProbeThreads::kAloneFor), for the tests: one that stands still, or one
// that leaps. Empty (the default): the system's steady clock. Not for use
// while a check runs.
void setAloneClockForTesting(std::function<std::chrono::steady_clock::time_point()> clock);

class ProbeThreads {
 public:
  // Up to `jobs` probes at once, the calling thread among them; with 1 it
  // probes alone, each probe as it is queued.
  explicit ProbeThreads(unsigned jobs);
  // Ends the probes (stop()).
  ~ProbeThreads();
  ProbeThreads(const ProbeThreads&) = delete;
  ProbeThreads& operator=(const ProbeThreads&) = delete;

  // A probe queued: its number plus one; 0 for one made when queued.
  using Ticket = std::uint64_t;

  // Queues the probe of the file `name` of `folder` (never through a link),
  // whose finding is written to *into once made, on whatever thread. A few
  // probes, or every one with one job, are made at once, here. `serial`
  // tells the folder apart from every other the check works in (a thread
  // fetches a folder once for many of its files); newSerial() gives one.
  // REQUIRES: the folder open, and `name` and *into in place, until the
  // probe is settled (or stop()).
  Ticket queue(const RealFolder& folder, std::uint64_t serial, std::string_view name, Finding* into);
  // Queues several tasks in `folder` at once, each as one item, with one
  // hand-over to the threads for all of them; with one job they run at
  // once, here. tickets[i] is the ticket of tasks[i]. REQUIRES: the folder
  // open, and the tasks in place, until they are settled (or stop()); at
  // most 64 tasks.
  void queue(const RealFolder& folder, std::uint64_t serial, std::span<FolderTask* const> tasks, Ticket* tickets);
  static std::uint64_t newSerial();
  // Hands the probes queued to the threads, which begin on them.
  void flush();
  // Returns once the probe `ticket` and every one queued before it are
  // made; rather than wait for a thread, the caller probes itself. A
  // probe's exception (a shortage of memory) is thrown here.
  void settle(Ticket ticket);
  // Whether the probe `ticket` and every one before it are made, without
  // waiting (what is done is taken, so that the window moves on).
  bool ready(Ticket ticket);
  // Every probe and task queued so far.
  void settleAll() { settle(queued_); }
  // Starts `count` threads beyond the jobs asked (where threads are
  // started at all): for probes that wait for the disk more than they
  // work, more of them keep more reads in flight.
  void addThreads(unsigned count);
  // Ends the probes: none queued is begun from now on, and none is under
  // way when this returns. Nothing can be queued after it.
  void stop();

 private:
  struct Queued {
    const RealFolder* folder = nullptr;
    std::uint64_t serial = 0;
    std::string_view name;
    Finding* into = nullptr;
    FolderTask* task = nullptr;
  };
  Ticket put(const Queued& queued);

  void work(std::size_t item);
  void start();
  // Starts threads as the probes queued so far make worth it.
  void grow();
  // Takes done probes until fewer than a window are queued and not taken.
  void makeRoom();

  // Probes made here before any thread starts: starting one costs about
  // as much as this many probes on the caller.
  static constexpr std::size_t kAlone = 16;
  // A folder no larger than this (RealFolder::sizeHint: one block of
  // entries on ext4, some 200 names on tmpfs) is probed here whole: its
  // probes take less time than starting and ending a thread, so a folder
  // one picture larger than kAlone costs no more than that picture. A
  // larger folder, or one whose size is unknown, gets threads from the
  // probe after kAlone on.
  static constexpr std::uint64_t kSmallFolder = 16 * 1024;
  // Unless this long has passed since the first probe made here (a slow
  // file system, a folder on a network): then threads start all the same.
  static constexpr std::chrono::microseconds kAloneFor{2000};
  // Whether the probe of a file of `folder` is made here, with no thread.
  bool alone(const RealFolder& folder);
  // Then a thread for every so many probes queued, up to jobs - 1: a
  // small folder starts few, and no folder size starts many at once.
  static constexpr std::size_t kProbesPerThread = 128;
  // As long as every probe comes from folders the caller reads (no folder
  // handed to the threads whole), a fifth of the jobs stays unused: the
  // caller reads, queues and reports for all of them, and with a thread on
  // every core it loses its core to any other work, while every thread
  // waits for it.
  unsigned mostThreads() const { return tasksSeen_ ? jobs_ - 1 : jobs_ - 1 - jobs_ / 5; }
  // Items a thread takes at once, and hands over at once: one lock, and at
  // most one wake-up of the caller, per piece rather than per file.
  static constexpr std::size_t kPiece = 16;
  // Probes queued before they are handed to the threads in one go.
  static constexpr std::size_t kFlushEvery = 256;

  const unsigned jobs_;
  std::vector<Queued> ring_;  // the queued probes, by number modulo the window
  std::unique_ptr<os::InOrderPool> pool_;
  unsigned asked_ = 0;  // threads asked of the pool
  bool tasksSeen_ = false;  // a folder task queued
  std::uint64_t seen_ = 0;     // probes queued in all, also those made at once
  std::uint64_t queued_ = 0;   // probes queued on the pool
  std::uint64_t flushed_ = 0;  // of them handed to the threads
  std::uint64_t taken_ = 0;    // of them taken back done
  bool stopped_ = false;
  // When the first probe made here began, and whether one has.
  std::chrono::steady_clock::time_point aloneSince_{};
  bool aloneBegun_ = false;
};

}  // namespace tw::scan
