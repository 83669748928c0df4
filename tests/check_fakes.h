// A fake folder whose open files can fail or read in small steps, for the
// content check's tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"

namespace tw::testing {

// FakeFolder whose open files also answer the injected errors of
// "length NAME", "read NAME" and "close NAME" (NAME as opened), and hand out
// at most `readStep` bytes per read.
class FaultyFolder : public FakeFolder {
 public:
  std::size_t readStep = 1024;

 protected:
  class FaultyFile : public OpenFile {
   public:
    FaultyFile(FaultyFolder& folder, std::unique_ptr<OpenFile> file, std::string name)
        : folder_(folder), file_(std::move(file)), name_(std::move(name)) {}
    Result<std::size_t> read(std::span<char> buffer) override {
      if (auto e = folder_.injected("read " + name_)) return {0, *e};
      return file_->read(buffer.first(std::min(buffer.size(), folder_.readStep)));
    }
    Result<std::uint64_t> length() override {
      if (auto e = folder_.injected("length " + name_)) return {0, *e};
      return file_->length();
    }
    FileId id() const override { return file_->id(); }
    FileError close() override {
      const FileError closed = file_->close();
      if (auto e = folder_.injected("close " + name_)) return *e;
      return closed;
    }

   private:
    FaultyFolder& folder_;
    std::unique_ptr<OpenFile> file_;
    std::string name_;
  };

  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode,
                                           std::string_view listedName) override {
    Result<std::unique_ptr<OpenFile>> opened = FakeFolder::doOpen(name, mode, listedName);
    if (!opened.ok()) return opened;
    return {std::make_unique<FaultyFile>(*this, std::move(opened.value), std::string(name))};
  }
};

}  // namespace tw::testing
