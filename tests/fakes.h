// Recording fakes of the platform interfaces for unit tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "dos/dos_view.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/folder.h"

namespace tw::testing {

// Records every byte written; console facts and cursor column are settable.
class FakeTerminal : public Terminal {
 public:
  std::string out;
  bool stdinConsole = false;
  bool stdoutConsole = false;
  std::optional<int> column;  // what cursorColumn() answers
  int keysWaited = 0;
  int typeAheadDiscards = 0;

  void write(std::string_view bytes) override { out.append(bytes); }
  bool stdinIsConsole() const override { return stdinConsole; }
  bool stdoutIsConsole() const override { return stdoutConsole; }
  std::optional<int> cursorColumn() override { return column; }
  void waitForKey() override { ++keysWaited; }
  void discardTypeAhead() override { ++typeAheadDiscards; }
};

// Logs every command text; `onRun` can act on the fake folder meanwhile.
class FakeCommandRunner : public CommandRunner {
 public:
  explicit FakeCommandRunner(Console& console) : CommandRunner(console) {}
  std::vector<std::string> commands;
  FileError answer = FileError::kNone;  // what starting the interpreter gives
  std::function<void(std::string_view)> onRun;

 protected:
  FileError startAndWait(std::string_view commandText) override {
    commands.emplace_back(commandText);
    if (answer == FileError::kNone && onRun) onRun(commandText);
    return answer;
  }
};

// A folder in memory. Names resolve through the real name table (exact
// name, 8.3 alias, name ignoring case), and freezing keeps the table of that
// moment as PosixFolder does: from then on a name resolves against it, and
// a name it does not know is taken as it is. Every operation is logged as
// "open NAME MODE", "create NAME", "remove NAME", "freeze", "identify NAME"
// (the hand-over's look at what the interpreter would take).
class FakeFolder : public RunFolder {
 public:
  struct Entry {
    std::string content;
    bool readOnly = false;
    bool directory = false;
    std::uint64_t inode = 0;
  };
  using Files = std::map<std::string, Entry>;
  Files files;
  std::vector<std::string> log;
  // The examined files handed over for rename commands, "SOURCE SHORTNAME
  // INODE"; kept apart from the log, whose sequences the tests compare whole.
  std::vector<std::string> handedOver;
  // Errors to answer instead of doing the work, by "op NAME" as in the log
  // (e.g. "open X.JPG 0" for kReadWrite); consumed on use.
  std::map<std::string, std::vector<FileError>> failNext;
  int openFiles = 0;
  int maxOpenFiles = 0;

  void add(const std::string& name, std::string content, bool readOnly = false) {
    files[name] = Entry{std::move(content), readOnly, false, nextInode_++};
  }
  void addDirectory(const std::string& name) { files[name] = Entry{"", false, true, nextInode_++}; }
  bool has(const std::string& name) const { return files.count(name) != 0; }

  // The file `name` stands for now; files.end() when none.
  std::map<std::string, Entry>::iterator find(std::string_view name) {
    if (frozen_) {
      const dos::DosEntry* entry = frozen_->resolve(name);
      return files.find(entry ? entry->name : std::string(name));
    }
    return findAfresh(name);
  }

 protected:
  class File : public OpenFile {
   public:
    File(FakeFolder& folder, Entry& entry) : folder_(folder), entry_(entry) {
      folder_.maxOpenFiles = std::max(folder_.maxOpenFiles, ++folder_.openFiles);
    }
    ~File() override { close(); }
    Result<std::size_t> read(std::span<char> buffer) override {
      std::size_t n = std::min(buffer.size(), entry_.content.size() - std::min(pos_, entry_.content.size()));
      std::memcpy(buffer.data(), entry_.content.data() + pos_, n);
      pos_ += n;
      return {n};
    }
    Result<std::uint64_t> length() override { return {entry_.content.size()}; }
    FileId id() const override { return FileId{1, entry_.inode}; }
    FileError close() override {
      if (open_) --folder_.openFiles;
      open_ = false;
      return FileError::kNone;
    }

   private:
    FakeFolder& folder_;
    Entry& entry_;
    std::size_t pos_ = 0;
    bool open_ = true;
  };

  std::optional<FileError> injected(const std::string& key) {
    auto it = failNext.find(key);
    if (it == failNext.end() || it->second.empty()) return std::nullopt;
    FileError e = it->second.front();
    it->second.erase(it->second.begin());
    return e;
  }

  // What both deletions do first, logged as "remove NAME": the injected
  // error, an invalid or missing name, else the entry the name means.
  Result<Files::iterator> toRemove(std::string_view name) {
    std::string key = "remove " + std::string(name);
    log.push_back(key);
    if (auto e = injected(key)) return {{}, *e};
    if (dos::isInvalidName(name)) return {{}, FileError::kInvalidName};
    auto it = find(name);
    if (it == files.end()) return {{}, FileError::kNotFound};
    return {it};
  }

  // Takes no listed name into account: every name of the fake is its own.
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode, std::string_view) override {
    std::string key = "open " + std::string(name) + " " + std::to_string(static_cast<int>(mode));
    log.push_back(key);
    if (auto e = injected(key)) return {nullptr, *e};
    if (dos::isInvalidName(name)) return {nullptr, FileError::kInvalidName};
    auto it = find(name);
    if (it == files.end()) return {nullptr, FileError::kNotFound};
    if (it->second.directory) return {nullptr, FileError::kIsDirectory};
    if (it->second.readOnly && mode != OpenMode::kReadOnly) return {nullptr, FileError::kReadOnly};
    return {std::make_unique<File>(*this, it->second)};
  }
  FileError doCreateEmpty(std::string_view name) override {
    std::string key = "create " + std::string(name);
    log.push_back(key);
    if (auto e = injected(key)) return *e;
    if (const FileError refused = dos::newNameRefusal(name); refused != FileError::kNone) return refused;
    if (files.count(std::string(name))) return FileError::kExists;
    add(std::string(name), "");
    return FileError::kNone;
  }
  FileError doRemove(std::string_view name) override {
    const Result<Files::iterator> found = toRemove(name);
    if (!found.ok()) return found.error;
    if (found.value->second.directory) return FileError::kIsDirectory;
    if (found.value->second.readOnly) return FileError::kReadOnly;
    files.erase(found.value);
    return FileError::kNone;
  }
  FileError doRemoveExamined(std::string_view name, os::Examined examined) override {
    const Result<Files::iterator> found = toRemove(name);
    if (!found.ok()) return found.error;
    const Entry& entry = found.value->second;
    // Anything but the examined empty file is left, as if it had gone.
    if (entry.directory || FileId{1, entry.inode} != examined.id() || !entry.content.empty()) return FileError::kNone;
    if (entry.readOnly) return FileError::kReadOnly;
    files.erase(found.value);
    return FileError::kNone;
  }
  void doFreezeNames() override {
    log.push_back("freeze");
    frozen_ = table();
  }
  bool doHandOver(std::string_view renameSource, std::string_view shortName, FileId id) override {
    handedOver.push_back(std::string(renameSource) + " " + std::string(shortName) + " " + std::to_string(id.inode));
    log.push_back("identify " + std::string(renameSource));
    auto it = findAfresh(renameSource);
    return it != files.end() && FileId{1, it->second.inode} == id;
  }

 private:
  // The name table of the files as they are now.
  dos::DosTable table() const {
    std::vector<dos::DosEntry> entries;
    for (const auto& [name, entry] : files) {
      dos::DosEntry listed;
      listed.name = name;
      listed.size = entry.content.size();
      listed.isFolder = entry.directory;
      listed.readOnly = entry.readOnly;
      listed.id = FileId{1, entry.inode};
      entries.push_back(std::move(listed));
    }
    return dos::DosTable(std::move(entries));
  }
  std::map<std::string, Entry>::iterator findAfresh(std::string_view name) {
    const dos::DosTable now = table();
    const dos::DosEntry* entry = now.resolve(name);
    return entry ? files.find(entry->name) : files.end();
  }

  std::uint64_t nextInode_ = 1;
  std::optional<dos::DosTable> frozen_;
};

// A real folder with every call passed on to it: the base of a test's
// folder that watches or widens one step of the real one.
class ForwardingFolder : public RunFolder {
 public:
  explicit ForwardingFolder(std::unique_ptr<RunFolder> real) : real_(std::move(real)) {}

  PictureLooks* looks() override { return real_->looks(); }

 protected:
  Result<std::unique_ptr<OpenFile>> doOpen(std::string_view name, OpenMode mode,
                                           std::string_view listedName) override {
    return real_->open(name, mode, listedName);
  }
  FileError doCreateEmpty(std::string_view name) override { return real_->createEmpty(name); }
  FileError doRemove(std::string_view name) override { return real_->remove(name); }
  FileError doRemoveExamined(std::string_view name, os::Examined examined) override {
    return real_->removeExamined(name, std::move(examined));
  }
  void doFreezeNames() override { real_->freezeNames(); }
  bool doHandOver(std::string_view renameSource, std::string_view shortName, FileId id) override {
    return real_->handOver(renameSource, shortName, os::Examined::identifiedAs(id)).value;
  }

 private:
  const std::unique_ptr<RunFolder> real_;
};

}  // namespace tw::testing
