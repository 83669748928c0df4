// A file descriptor the program owns, and the loops every read and write of
// one needs. On Windows it is a C runtime descriptor, over a handle of the
// system (binary, never inherited).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "os/file_error.h"

namespace tw::os {

// The standard streams, numbered alike by POSIX and the C runtime of
// Windows.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// An owned descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; kNone when it succeeded or nothing was open. The close can
  // be the first to say that written bytes did not all arrive.
  FileError close();
  // Reads up to buffer.size() bytes from the current position; 0 at the
  // end. A read a signal interrupts is taken again; a short count before
  // the end is allowed.
  Result<std::size_t> read(std::span<char> buffer) const;

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after short writes and
// interruptions; why it stopped, if it did.
FileError writeAll(int fd, std::string_view bytes);

// Raises the soft limit of open descriptors to the hard one (POSIX:
// RLIMIT_NOFILE), so that a check keeps as many files and folders open at
// once as the system lets it; returns the soft limit then in force
// (SIZE_MAX where there is none to speak of, as on Windows).
std::size_t raiseDescriptorLimit();
// The soft limit of open descriptors in force (SIZE_MAX: none).
std::size_t descriptorLimit();
// The processor time the process has used so far, all its threads
// together, in seconds; negative where the system does not tell.
double processorSeconds();
// The time the machine's processors have sat idle so far (waiting for the
// disk among it), all of them together, in seconds; negative where the
// system does not tell.
double idleProcessorSeconds();

// True when `fd` is a terminal (on Windows: a console).
bool isTerminal(int fd);

// True when both are the same terminal (on Windows: both the console), so
// that what one writes stands on the lines of the other.
bool sameTerminal(int fd, int other);

}  // namespace tw::os
