/*
 * Cuts a byte stream into lines through one refillable buffer. readLine inspects the next byte
 * with peekByte, which calls refill once pos_ reaches filled_; ordinary bytes are copied in runs
 * by appendRun, special ones are handled singly. ended_ is a latch set by the end-of-text byte, an
 * empty read or close(), after which peekByte touches neither buffer nor file. Ask atEnd before
 * each readLine, because reading past the end stops the run.
 */
#include "listing/listing_reader.h"

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "core/failure.h"
#include "core/file_failure.h"
#include "core/positions.h"
#include "listing/listing_collection.h"

namespace tw {
namespace {

constexpr char kEndOfText = 0x1A;

constexpr Place kOpenRefused = placeOf(Position::kListingOpenRefused);
constexpr Place kReadRefused = placeOf(Position::kListingReadRefused);
constexpr Place kReadPastEnd = placeOf(Position::kListingReadPastEnd);
constexpr Place kLineTooLong = placeOf(Position::kListingLineTooLong);
constexpr Place kNoLineMemory = placeOf(Position::kListingLineNoMemory);
constexpr Place kCloseRefused = placeOf(Position::kListingCloseRefused);
constexpr Place kNoBufferMemory = placeOf(Position::kListingBufferNoMemory);

// End of text is included so that appendRun stops before it and peekByte gets to see it.
bool isSpecial(char byte) { return byte == '\r' || byte == '\n' || byte == '\0' || byte == kEndOfText; }

}  // namespace

// A buffer of 0 bytes could take nothing in, and the empty read would pass for the end of the
// file.
ListingReader::ListingReader(std::unique_ptr<OpenFile> file, std::size_t bufferSize)
    : file_(std::move(file)), buffer_(std::max<std::size_t>(bufferSize, 1)) {}

bool ListingReader::atEnd() { return peekByte() == kEnd; }

std::string ListingReader::readLine() {
  if (atEnd()) failureStop(FailureCode::kInputPastEnd, kReadPastEnd);
  try {
    std::string line;
    bool afterStoredLf = false;
    for (int next = peekByte(); next != kEnd; next = peekByte()) {
      const char byte = static_cast<char>(next);
      if (!isSpecial(byte)) {
        appendRun(line);
        afterStoredLf = false;
        continue;
      }
      ++pos_;
      // In A LF CR B CR LF the first CR finds the flag set and is stored, which clears the flag;
      // the second ends the line.
      if (byte == '\r' && !afterStoredLf) {
        // This peek may refill the buffer, so a CR in its last byte still finds its LF.
        if (peekByte() == '\n') ++pos_;
        break;
      }
      afterStoredLf = byte == '\n';
      if (byte != '\0') store(line, byte);
    }
    return line;
  } catch (const std::bad_alloc&) {
    failureStop(FailureCode::kOutOfStringSpace, kNoLineMemory);
  }
}

void ListingReader::close() {
  ended_ = true;
  if (!file_) return;
  const FileError error = file_->close();
  file_.reset();
  if (error != FileError::kNone) failureStop(failureFor(FileStep::kListingClose, error), kCloseRefused);
}

int ListingReader::peekByte() {
  if (ended_) return kEnd;
  if (pos_ == filled_ && !refill()) {
    ended_ = true;
    return kEnd;
  }
  const char byte = buffer_[pos_];
  if (byte == kEndOfText) {
    ended_ = true;
    return kEnd;
  }
  // Where char is signed, byte 0xFF would otherwise become -1 and look like kEnd; here it gives
  // 255.
  return static_cast<unsigned char>(byte);
}

bool ListingReader::refill() {
  if (!file_) return false;
  stepCheck();
  const Result<std::size_t> got = file_->read(std::span<char>(buffer_));
  if (!got.ok()) failureStop(failureFor(FileStep::kListingRead, got.error), kReadRefused);
  pos_ = 0;
  filled_ = got.value;
  return filled_ != 0;
}

// Stores the ordinary bytes from the current position up to the next byte
// with a meaning of its own or the end of the buffer, in one piece.
void ListingReader::appendRun(std::string& line) {
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(pos_);
  const auto end = std::find_if(begin, buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), isSpecial);
  const auto length = static_cast<std::size_t>(end - begin);
  // The subtraction cannot wrap, as line never exceeds the limit: at 32760 characters a run of 7
  // fits and one of 8 stops.
  if (length > kMaxLineLength - line.size()) failureStop(FailureCode::kIllegalFunctionCall, kLineTooLong);
  line.append(begin, end);
  pos_ += length;
}

void ListingReader::store(std::string& line, char byte) {
  if (line.size() == kMaxLineLength) failureStop(FailureCode::kIllegalFunctionCall, kLineTooLong);
  line.push_back(byte);
}

ListingReader openCombinedListing(Folder& folder) {
  Result<std::unique_ptr<OpenFile>> opened = folder.open(kCombinedListing, OpenMode::kReadOnly);
  if (!opened.ok()) failureStop(failureFor(FileStep::kListingOpen, opened.error), kOpenRefused);
  return stopOnShortage(
      kNoBufferMemory, [&] { return ListingReader(std::move(opened.value)); }, FailureCode::kOutOfMemory);
}

}  // namespace tw
